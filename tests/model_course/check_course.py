"""Reads the course workbooks written by the host back with openpyxl: a new course, and a
course after lesson 3 with sign-ins, leaves, late sign-ups, the second sign-in and three
saves (see CourseWorkbookWriter.cpp for the lesson's events)."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import openpyxl

WRITER = None
LABELS = ['班级', '科目', '教师', '教师号', '教师密码']
ROSTER_HEADER = ['学号', '姓名', '分组', '参与课时', '互动总得分', '课堂表现分']
LESSON_HEADER = ['学号', '姓名', '签到时间', '完成互动', '互动总得分', '二次签到时间', '课堂表现分']
DATE_TIME = r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$'
TIME = r'^\d\d:\d\d:\d\d$'


def make_lesson_course(path):
    """A teacher's course sheet: numbers typed as numbers and as texts, repeated numbers
    below the roster, and a sheet of notes before any lesson sheet."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '课程'
    for row, (label, value) in enumerate(zip(LABELS, ['三年二班', '数学', '李老师', 1001, 'pw']), start=1):
        ws.cell(row=row, column=1, value=label)
        ws.cell(row=row, column=2, value=value)
    for col, label in enumerate(ROSTER_HEADER, start=1):
        ws.cell(row=7, column=col, value=label)
    rows = [(9, '九', 1, 2, 7, 1), ('10', '十', 2, 3, 10, 4), (' 305 ', '三零五', None, None, None, None),
            (10, '重复', None, 99, 99, 99), (9, '重复九', None, 98, 98, 98), ('305', '重复三', None, 97, 97, 97)]
    for r, row in enumerate(rows, start=8):
        for c, value in enumerate(row, start=1):
            if value is not None:
                ws.cell(row=r, column=c, value=value)
    notes = wb.create_sheet('Notes')
    notes['A1'] = 'keep me'
    wb.save(path)


class CourseWorkbooks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        os.mkdir(os.path.join(cls.tmp.name, 'lesson'))
        make_lesson_course(os.path.join(cls.tmp.name, 'lesson', 'Subject.xlsx'))
        subprocess.run([WRITER, cls.tmp.name], check=True, timeout=60)
        cls.new = openpyxl.load_workbook(os.path.join(cls.tmp.name, 'new', 'Subject.xlsx'))
        cls.lesson = openpyxl.load_workbook(os.path.join(cls.tmp.name, 'lesson', 'Subject.xlsx'))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def row(self, ws, r, last='G'):
        return [c.value for c in ws['A%d:%s%d' % (r, last, r)][0]]

    def test_new_course(self):
        self.assertEqual(self.new.sheetnames, ['课程'])
        ws = self.new['课程']
        self.assertEqual([ws.cell(row=r, column=1).value for r in range(1, 6)], LABELS)
        self.assertEqual([ws['B1'].value, ws['B2'].value, ws['B3'].value], ['三年二班', '数学', '李老师'])
        self.assertIn(ws['B4'].value, (None, ''))  # an empty text
        self.assertIsNone(ws['B5'].value)
        self.assertEqual(self.row(ws, 6, 'F'), [None] * 6)
        self.assertEqual(self.row(ws, 7, 'F'), ROSTER_HEADER)
        self.assertEqual(ws.max_row, 7)
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    self.assertEqual(c.data_type, 's', c.coordinate)

    def test_sheets_found_by_name(self):
        # Lesson 3 of a book without lesson sheets: 1 and 2 come first; the notes stay.
        self.assertEqual(self.lesson.sheetnames, ['课程', 'Notes', '课时1', '课时2', '课时3'])
        self.assertEqual(self.lesson['Notes']['A1'].value, 'keep me')
        self.assertEqual(self.lesson['课时1'].max_row, 1)
        self.assertIsNone(self.lesson['课时1']['A1'].value)

    def test_roster_totals_counted_once(self):
        ws = self.lesson['课程']
        self.assertEqual(ws['B4'].value, 1001)  # the teacher's cells are left alone
        self.assertEqual(self.row(ws, 8, 'F'), [9, '九', 1, 2, 7, 1])  # on leave: not signed in
        self.assertEqual(self.row(ws, 9, 'F'), ['10', '十', 2, 4, 15, 9])  # three saves, one lesson
        self.assertEqual(self.row(ws, 10, 'F'), [' 305 ', '三零五', None, None, None, None])
        # A number typed again keeps its row: the student's totals are written once, above.
        self.assertEqual(self.row(ws, 11, 'F'), [10, '重复', None, 99, 99, 99])
        self.assertEqual(self.row(ws, 12, 'F'), [9, '重复九', None, 98, 98, 98])
        self.assertEqual(self.row(ws, 13, 'F'), ['305', '重复三', None, 97, 97, 97])

    def test_late_sign_ups_take_free_rows(self):
        ws = self.lesson['课程']
        # Roster 3 + 9 would be row 13, a repeated number's row: the first free row instead.
        self.assertEqual(self.row(ws, 14, 'F'), ['500', '新生', None, 1, 0, 0])
        self.assertEqual(self.row(ws, 15, 'F'), ['0001', '新一', None, 1, 0, 0])
        self.assertEqual(ws.max_row, 15)
        for r in (14, 15):
            self.assertEqual(ws['A%d' % r].data_type, 's')
            self.assertEqual(ws['D%d' % r].data_type, 'n')

    def test_lesson_sheet_head(self):
        ws = self.lesson['课时3']
        self.assertIsNone(ws['A1'].value)
        self.assertEqual(ws['A2'].value, '开始时间')
        self.assertRegex(ws['B2'].value, DATE_TIME)
        self.assertEqual(ws['A3'].value, '二次签到')
        self.assertRegex(ws['B3'].value, DATE_TIME)
        self.assertEqual([ws['A4'].value, ws['B4'].value], ['学生点赞', 2])
        self.assertEqual([ws['A5'].value, ws['B5'].value], ['互动', 1])
        self.assertEqual([ws['A6'].value, ws['B6'].value], ['总分', 5])
        self.assertEqual([ws['A7'].value, ws['B7'].value], ['详情', '点击打开'])
        link = ws['B7'].hyperlink
        self.assertIsNotNone(link)
        # .\3\Lesson.xlsx from the course folder: the lesson workbook the last save wrote.
        self.assertEqual(os.path.normpath(link.target.replace('\\', '/')), os.path.join('3', 'Lesson.xlsx'))
        self.assertTrue(os.path.isfile(os.path.join(self.tmp.name, 'lesson', link.target)))
        self.assertEqual(self.row(ws, 8), [None] * 7)
        self.assertEqual(self.row(ws, 9), LESSON_HEADER)

    def test_student_rows(self):
        ws = self.lesson['课时3']
        # Roster order compares code units: 0001, 10, 305, 500, 9.
        self.assertEqual([ws['A%d' % r].value for r in range(10, 15)], ['0001', '10', '305', '500', '9'])
        self.assertEqual(ws.max_row, 14)
        first, ten, three, late, nine = (self.row(ws, r) for r in range(10, 15))
        # No stale cells: rows 10 and 12 held student 10 and student 9 before the late sign-ups.
        self.assertEqual(first, ['0001', '新一', None, None, None, None, '0'])
        self.assertEqual(three, ['305', '三零五', None, None, None, None, '0'])
        self.assertRegex(ten[2], TIME)
        self.assertEqual(ten[3:5], [1, 5])
        self.assertRegex(ten[5], TIME)  # kept after the second sign-in closed
        self.assertEqual(ten[6], '5')
        self.assertRegex(late[2], TIME)
        self.assertEqual(late[3:], [0, 0, None, '0'])
        self.assertEqual(nine, ['9', '九', '事假', None, None, None, '0'])
        for r in range(10, 15):
            self.assertEqual(ws['G%d' % r].data_type, 's', 'G is text')
        self.assertEqual(ws['D11'].data_type, 'n')


if __name__ == '__main__':
    WRITER = sys.argv.pop(1)
    unittest.main()
