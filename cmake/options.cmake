# Compiler options per target: every target of the project calls vk_set_options, and
# vk_check_options (at the end of the top file) stops the configure step if one does not.

option(VK_WERROR "Treat compiler warnings as errors (CI turns it on)" OFF)

set(vk_warnings
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor -Woverloaded-virtual
    -Wold-style-cast -Wcast-align -Wimplicit-fallthrough -Wformat=2)
# clang's -Wconversion also checks signedness, which gcc's leaves to -Wsign-conversion;
# both compilers check the same.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND vk_warnings -Wno-sign-conversion)
endif()

function(vk_set_options target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE ${vk_warnings} $<$<BOOL:${VK_WERROR}>:-Werror>)
  set_target_properties(${target} PROPERTIES VK_OPTIONS_SET ON)
endfunction()

# Every compiled target below dir must have called vk_set_options.
function(vk_check_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(done ${target} VK_OPTIONS_SET)
      if(NOT done)
        message(FATAL_ERROR "target ${target} (${dir}) does not call vk_set_options")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vk_check_options(${subdir})
  endforeach()
endfunction()
