# The dialog service record compiles into the engine; the shell installs its own at start-up.
target_sources(dvengine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dlgsvc.cpp)
