# The dialog service record and the toolkit-free dialog rules (field exchange, placement and
# relayout, expression-edit rules) compile into the engine; the shell installs its own record at
# start-up and builds its windows over the rules.
target_sources(dvengine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dlgsvc.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/dlgfield.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/dlglayout.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/propmodel.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/smartrules.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/xformdlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/colordlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/calcdlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/labelnext.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/proplabel.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/propvalue.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/propplot.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/propbutton.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/paramdlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/labelmulti.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/plotdlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/tabledlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/propiter.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/userlist.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/custdlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/fontdlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/iteratedlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/prefdlg.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/docoptions.cpp)
