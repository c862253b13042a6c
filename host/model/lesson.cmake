# The lesson side of the model: lessons, groups, connected users, students, the lesson
# workbook and the files pushed into the lesson's folder (with their thumbnails). Included by
# this folder's CMakeLists.txt.
target_sources(omx_host_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ContentFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/ContentFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/TLessonWorkbook.cpp ${CMAKE_CURRENT_LIST_DIR}/TLessonWorkbook.h
  ${CMAKE_CURRENT_LIST_DIR}/TTeacher.h
  ${CMAKE_CURRENT_LIST_DIR}/TUserBase.cpp ${CMAKE_CURRENT_LIST_DIR}/TUserBase.h)
target_link_libraries(omx_host_model PUBLIC omx_host_foundation PRIVATE omx_platform_book omx_host_thumbs)
