# The shell service record is the engine's boundary to the shell: it compiles into the engine,
# and the shell installs its own record at start-up. The ink code's dot fill serves the renderers;
# the menu bar builder runs over a menu backend, so the fuzz target reaches it without the toolkit.
target_sources(dvengine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/shellsvc.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/linksvc.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/ink.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/busy.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/menubuild.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/clipcore.cpp)
