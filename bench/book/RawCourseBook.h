// The reference for the workbook benchmarks: the course-sized workbook written straight through
// libxlsxwriter, cell by cell, with none of our code: what a save costs at the least.
#pragma once

// Writes the workbook to path, libxlsxwriter's temporary files in tmpdir; false on an error.
bool RawWriteCourseBook(const char* path, const char* tmpdir);
// The class's two sheets (CourseBookFill.h: FillClass) after every student answered.
bool RawWriteClassBook(const char* path, const char* tmpdir);
