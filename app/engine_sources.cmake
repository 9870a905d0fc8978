# The shell service record is the engine's boundary to the shell: it compiles into the engine,
# and the shell installs its own record at start-up.
target_sources(dvengine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/shellsvc.cpp)
