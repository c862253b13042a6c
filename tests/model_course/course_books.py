#!/usr/bin/python3
"""Course workbooks made with openpyxl, the way a teacher's spreadsheet program leaves them.

  course_books.py OUTDIR     write every fixture below into OUTDIR
"""
import os
import sys

import openpyxl


def course(ws, clazz="三年二班", subject="数学", teacher="李老师", number=None, password=None):
    ws.title = "课程"
    for row, label in enumerate(["班级", "科目", "教师", "教师号", "教师密码"], start=1):
        ws.cell(row=row, column=1, value=label)
    ws["B1"], ws["B2"], ws["B3"] = clazz, subject, teacher
    ws["B4"], ws["B5"] = number, password
    for col, label in enumerate(["学号", "姓名", "分组", "参与课时", "互动总得分", "课堂表现分"], start=1):
        ws.cell(row=7, column=col, value=label)


def rows(ws, first, values):
    for r, row in enumerate(values, start=first):
        for c, value in enumerate(row, start=1):
            if value is not None:
                ws.cell(row=r, column=c, value=value)


def numeric(path):
    wb = openpyxl.Workbook()
    course(wb.active, clazz=302, number=101, password=123456)
    rows(wb.active, 8, [(305, "张三", 2, 3, 32.9, 4),
                        (12.9, "小数", None, None, None, None),
                        (-3.5, "负数", 0, 1, 2, 3)])
    wb.save(path)


def text_ids(path):
    wb = openpyxl.Workbook()
    course(wb.active, subject=" 语文\t", number=" T01 ", password=" pw ")
    rows(wb.active, 8, [(" 305 ", " 张三 ", 1, 1, 1, 1),
                        ("0307", "李四", None, None, None, None),
                        ("\u3000308", "全角空格", None, None, None, None),
                        ("   ", "无学号", 3, 3, 3, 3)])
    wb.save(path)


def gaps(path):
    wb = openpyxl.Workbook()
    course(wb.active)
    ws = wb.active
    for r in range(8, 41):
        if r != 20:
            rows(ws, r, [(str(r), "学生%d" % r, r % 4, r, 0, 0)])
    # A number typed twice: the first row counts, the second has no effect.
    rows(ws, 42, [("8", "重复", 9, 99, 99, 99)])
    wb.save(path)


def sheets(path):
    wb = openpyxl.Workbook()
    course(wb.active)
    for name in ["Notes", "课时1", "课时", "课时12", "课时X"]:
        wb.create_sheet(name)
    wb.save(path)


def fraction(path):
    wb = openpyxl.Workbook()
    course(wb.active)
    rows(wb.active, 8, [("1", "甲", 2, 0, 0, 0), ("2", "乙", 1.5, 0, 0, 0)])
    wb.save(path)


def xls_name(path):
    wb = openpyxl.Workbook()
    course(wb.active, subject="英语")
    wb.save(path)


def renamed(path):
    with open(path, "w") as f:
        f.write("学号,姓名\n305,张三\n")


def main():
    out = sys.argv[1]
    for name, make in [("numeric.xlsx", numeric), ("text-ids.xlsx", text_ids), ("gaps.xlsx", gaps),
                       ("sheets.xlsx", sheets), ("fraction.xlsx", fraction), ("course.XLS", xls_name),
                       ("renamed.xlsx", renamed)]:
        make(os.path.join(out, name))


if __name__ == "__main__":
    main()
