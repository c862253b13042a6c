/*
 * Writes two workbooks cell by cell through libxlsxwriter, as a yardstick for the program's own
 * writer. Both functions take the same path: open a workbook with the caller's temporary
 * directory, add the sheets, write the link and heading cells, then a row per student, and close.
 * The library gathers the cells in memory and produces the file at the close, so most of the
 * output work happens there. The functions share no state, and the sizes come from
 * CourseBookShape.h, so the two writers stay comparable when those change.
 */
#include "RawCourseBook.h"

#include "CourseBookShape.h"

#include <xlsxwriter.h>

#include <cstdio>

bool RawWriteCourseBook(const char* path, const char* tmpdir) {
    // Zeroed options leave constant_memory off. The code below depends on that: it writes row 6
    // before row 1, and that mode wants rows in order.
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(tmpdir);
    lxw_workbook* wb = workbook_new_opt(path, &options);
    if (!wb) return false;
    lxw_format* url = workbook_get_default_url_format(wb);
    // One buffer serves all the formatted texts. That works because the library copies a string
    // before the write call returns.
    char text[64];
    bool ok = true;
    for (int s = 1; s <= kBookSheets && ok; ++s) {
        std::snprintf(text, sizeof text, "课时%d", s);
        lxw_worksheet* ws = workbook_add_worksheet(wb, text);
        if (!ws) {
            // Leaves by break rather than return, so that workbook_close still runs and frees the
            // workbook.
            ok = false;
            break;
        }
        char link[64];
        std::snprintf(link, sizeof link, "%d/Lesson.xlsx", s);
        ok = worksheet_write_url_opt(ws, 6, 1, link, url, "点击打开", nullptr) == LXW_NO_ERROR;
        worksheet_write_string(ws, 1, 0, "开始时间", nullptr);
        worksheet_write_string(ws, 1, 1, "2026-12-17 08:00:00", nullptr);
        worksheet_write_string(ws, 6, 1, "点击打开", url);
        for (int r = 0; r < kBookRows; ++r) {
            // Rows count from 0, so student 0 lands in row 9, the tenth row in a spreadsheet.
            const auto row = lxw_row_t(9 + r);
            std::snprintf(text, sizeof text, "%d", 20260000 + r);
            worksheet_write_string(ws, row, 0, text, nullptr);
            std::snprintf(text, sizeof text, "学生%d", r);
            worksheet_write_string(ws, row, 1, text, nullptr);
            // r % 10 keeps the minute to one digit after the fixed 0: student 37 gets 08:07:00.
            std::snprintf(text, sizeof text, "08:0%d:00", r % 10);
            worksheet_write_string(ws, row, 2, text, nullptr);
            worksheet_write_number(ws, row, 3, s, nullptr);
            worksheet_write_number(ws, row, 4, r % 17, nullptr);
            std::snprintf(text, sizeof text, "%d", r % 5);
            worksheet_write_string(ws, row, 6, text, nullptr);
        }
    }
    // The close stands first in the condition so that it runs even when ok is already false; the
    // other way round, a failed sheet would leave the workbook unfreed.
    return workbook_close(wb) == LXW_NO_ERROR && ok;
}

bool RawWriteClassBook(const char* path, const char* tmpdir) {
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(tmpdir);
    lxw_workbook* wb = workbook_new_opt(path, &options);
    if (!wb) return false;
    lxw_format* url = workbook_get_default_url_format(wb);
    lxw_worksheet* lesson = workbook_add_worksheet(wb, "课时1");
    lxw_worksheet* act = workbook_add_worksheet(wb, "互动1");
    if (!lesson || !act) {
        // Closing is also what frees the workbook, so it is needed on this early way out.
        workbook_close(wb);
        return false;
    }
    bool ok =
        worksheet_write_url_opt(lesson, 6, 1, "1/Lesson.xlsx", url, "点击打开", nullptr) == LXW_NO_ERROR;
    worksheet_write_string(lesson, 1, 0, "开始时间", nullptr);
    worksheet_write_string(lesson, 1, 1, "2026-12-17 08:00:00", nullptr);
    worksheet_write_string(lesson, 6, 1, "点击打开", url);
    char text[64];
    for (int r = 0; r < kClassRows; ++r) {
        const auto row = lxw_row_t(9 + r);
        std::snprintf(text, sizeof text, "%d", 20260000 + r);
        worksheet_write_string(lesson, row, 0, text, nullptr);
        // The activity's rows start three lower than the lesson's: student 0 is in row 9 there and
        // row 12 here.
        worksheet_write_string(act, row + 3, 0, text, nullptr);
        std::snprintf(text, sizeof text, "学生%d", r);
        worksheet_write_string(lesson, row, 1, text, nullptr);
        worksheet_write_string(act, row + 3, 1, text, nullptr);
        std::snprintf(text, sizeof text, "08:%02d:00", r % 60);
        worksheet_write_string(lesson, row, 2, text, nullptr);
        worksheet_write_number(lesson, row, 3, 1, nullptr);
        // The score is a number in the lesson sheet and the text "5" in the activity's sheet, the
        // same cell types that AnswerBatch writes.
        worksheet_write_number(lesson, row, 4, 5, nullptr);
        worksheet_write_string(lesson, row, 6, "0", nullptr);
        std::snprintf(text, sizeof text, "08:40:%02d", r % 60);
        worksheet_write_string(act, row + 3, 2, text, nullptr);
        worksheet_write_string(act, row + 3, 3, "B", nullptr);
        worksheet_write_string(act, row + 3, 4, "5", nullptr);
    }
    return workbook_close(wb) == LXW_NO_ERROR && ok;
}
