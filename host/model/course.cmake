# The course side of the model: the course with its workbook and statistics, the teacher,
# the group-screen registries' companions and the random source. Included by this folder's
# CMakeLists.txt.
target_sources(omx_host_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CourseSheet.cpp ${CMAKE_CURRENT_LIST_DIR}/CourseSheet.h
  ${CMAKE_CURRENT_LIST_DIR}/TRandom.cpp ${CMAKE_CURRENT_LIST_DIR}/TRandom.h
  ${CMAKE_CURRENT_LIST_DIR}/TSubject.cpp ${CMAKE_CURRENT_LIST_DIR}/TSubjectStatistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TTeacher.cpp)
