# The queue table of the window on a long queue, and its memory against the headless runner (zorodi_bench_ui).
add_executable(zorodi_bench_ui ${CMAKE_CURRENT_LIST_DIR}/bench_ui.cpp)
target_link_libraries(zorodi_bench_ui PRIVATE zorodi_ui zorodi_scheduler send_journal Qt6::Widgets)
# It runs the application's headless runner as its yardstick.
add_dependencies(zorodi_bench_ui zizedide_zorodi)
