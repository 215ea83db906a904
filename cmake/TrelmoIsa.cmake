# The instruction sets the module is compiled for. Everything is compiled for the x86-64 baseline
# (SSE2); the units that hold AVX2 members are compiled with -mavx2 as a whole, and their members
# run only where ActiveIsa() answers Isa::Avx2 (core/CpuFeatures.h). Nothing else changes for
# them: no FMA or other option (the project's -ffp-contract=off keeps every multiply and add apart
# anyway). A unit compiled so must not define link-once code (inline and template functions of the
# headers it includes): the linker keeps one copy of each such function for the whole module, and
# the AVX2 copy may be the one that baseline code then calls. tools/check-avx2-units.sh holds that.

# trelmo_avx2_sources(TARGET SOURCE...): compiles these sources of TARGET with -mavx2 and records
# them in TARGET's property TRELMO_AVX2_SOURCES (absolute paths) for the check.
function(trelmo_avx2_sources target)
  set(sources "")
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "trelmo_avx2_sources: no such source ${source}")
    endif()
    list(APPEND sources ${path})
  endforeach()
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -mavx2)
  set_property(TARGET ${target} APPEND PROPERTY TRELMO_AVX2_SOURCES ${sources})
endfunction()

# trelmo_avx2_objects(TARGET VAR): the object files of TARGET's AVX2 sources, where the Ninja and
# Makefile generators put them (a missing one fails the check, so a change of that place shows).
function(trelmo_avx2_objects target var)
  get_target_property(sources ${target} TRELMO_AVX2_SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(objects "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${source_dir} ${source})
    list(APPEND objects ${binary_dir}/CMakeFiles/${target}.dir/${relative}.obj)
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()
