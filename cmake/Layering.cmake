# ov_refuse_camera_sdk_includes(DIR): fails the configuration when a header or source under DIR includes
# the camera SDK's sources or public header, so a layer below it stays independent of it.
function(ov_refuse_camera_sdk_includes dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} forbidden REGEX "#include [<\"](biz/|orvia_ipc\\.h|common/|utils/)")
    if(forbidden)
      message(FATAL_ERROR "${source} includes the camera SDK: ${forbidden}")
    endif()
  endforeach()
endfunction()
