# The queue table of the window on a long queue, and its memory against the headless runner (zorodi_bench_ui).
add_executable(zorodi_bench_ui ${CMAKE_CURRENT_LIST_DIR}/bench_ui.cpp)
target_link_libraries(zorodi_bench_ui PRIVATE zorodi_bench_data zorodi_ui zorodi_scheduler send_journal
                                          Qt6::Widgets)
# It runs the application's headless runner as its yardstick.
add_dependencies(zorodi_bench_ui zizedide_zorodi)
# The window's pulse while send results arrive on a long queue, and the queue file's writes (zorodi_bench_writes).
add_executable(zorodi_bench_writes ${CMAKE_CURRENT_LIST_DIR}/bench_writes.cpp)
target_link_libraries(zorodi_bench_writes PRIVATE zorodi_bench_data zorodi_ui zorodi_scheduler send_journal
                                              Qt6::Widgets)
