# The scheduler pass against its journal floor (zorodi_bench_scheduler), next to zorodi_bench.
add_executable(zorodi_bench_scheduler ${CMAKE_CURRENT_LIST_DIR}/bench_scheduler.cpp)
target_link_libraries(zorodi_bench_scheduler PRIVATE zorodi_bench_data zorodi_scheduler Qt6::Core)
