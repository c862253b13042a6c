"""Reads the lesson workbook written by the host with openpyxl (and the drawing part with the
standard zip and XML readers) and checks the sheets, cells, links and the thumbnail."""
import glob
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

FIXTURE = None
LABELS = ['互动ID', '时间', '类型', '文本', '文件', '选项', '正确选项', '分值', '指定学生', '答复文件类型']
HEADER = ['学号', '姓名', '时间', '答案', '得分']
XDR = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'


class LessonWorkbook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run([FIXTURE, cls.tmp.name], check=True, timeout=60)
        cls.folder = os.path.join(cls.tmp.name, '3')
        cls.path = os.path.join(cls.folder, 'Lesson.xlsx')
        cls.book = openpyxl.load_workbook(cls.path)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cell(self, sheet, ref):
        return self.book[sheet][ref].value

    def check_fixed_part(self, sheet, seq, kind):
        ws = self.book[sheet]
        self.assertEqual([ws.cell(row=r, column=1).value for r in range(1, 11)], LABELS)
        self.assertEqual(ws['B1'].value, str(seq))
        self.assertRegex(ws['B2'].value, r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$')
        self.assertEqual(ws['B3'].value, kind)
        self.assertIsNone(ws['B9'].value)
        self.assertEqual([ws.cell(row=12, column=c).value for c in range(1, 6)], HEADER)
        # Every roster student in number order, answered or not.
        self.assertEqual([ws.cell(row=r, column=1).value for r in range(13, 16)], ['01', '02', '10'])
        self.assertEqual([ws.cell(row=r, column=2).value for r in range(13, 16)], ['甲', '乙', '丙'])
        self.assertIsNone(ws.cell(row=16, column=1).value)

    def test_one_sheet_per_activity(self):
        self.assertEqual(self.book.sheetnames, ['互动1', '互动2', '互动3', '互动4'])

    def test_material_with_file(self):
        self.check_fixed_part('互动1', 1, '资料')
        ws = self.book['互动1']
        self.assertIsNone(ws['B4'].value)
        self.assertEqual(ws['B5'].value, 'M1.png')
        self.assertEqual(ws['C5'].value, '点击打开')
        self.assertIsNotNone(ws['C5'].hyperlink)
        target = ws['C5'].hyperlink.target
        self.assertFalse(os.path.isabs(target), target)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, target)), target)
        linked = [c.coordinate for row in ws.iter_rows() for c in row if c.hyperlink is not None]
        self.assertEqual(linked, ['C5'], 'one link after several saves')
        for r in range(13, 16):
            self.assertEqual([ws.cell(row=r, column=c).value for c in range(3, 6)], [None] * 3)
        for ref in ('B6', 'B7', 'B8', 'B10', 'G12', 'J12'):
            self.assertIsNone(ws[ref].value, ref)

    def test_thumbnail_anchored_at_d5(self):
        with open(os.path.join(self.folder, 'M1_small.jpg'), 'rb') as f:
            thumbnail = f.read()
        with zipfile.ZipFile(self.path) as z:
            rels = ET.fromstring(z.read('xl/worksheets/_rels/sheet1.xml.rels'))
            drawing = [r.get('Target') for r in rels if r.get('Type').endswith('/drawing')]
            self.assertEqual(len(drawing), 1)
            drawing_path = os.path.normpath(os.path.join('xl/worksheets', drawing[0]))
            root = ET.fromstring(z.read(drawing_path))
            anchors = list(root)
            self.assertEqual(len(anchors), 1, 'one picture after several saves')
            start = anchors[0].find(XDR + 'from')
            self.assertEqual((start.find(XDR + 'col').text, start.find(XDR + 'row').text), ('3', '4'))
            media = [n for n in z.namelist() if n.startswith('xl/media/')]
            self.assertEqual(len(media), 1)
            self.assertEqual(z.read(media[0]), thumbnail)
            # No other sheet carries a picture.
            for sheet in (2, 3, 4):
                name = 'xl/worksheets/_rels/sheet%d.xml.rels' % sheet
                if name in z.namelist():
                    types = [r.get('Type') for r in ET.fromstring(z.read(name))]
                    self.assertFalse(any(t.endswith('/drawing') for t in types), name)

    def test_choice_question_with_late_answer(self):
        self.check_fixed_part('互动2', 2, '选择题')
        ws = self.book['互动2']
        self.assertEqual(ws['B4'].value, '选哪个', 'the text stem')
        self.assertIsNone(ws['B5'].value)
        self.assertEqual((ws['B6'].value, ws['B7'].value, ws['B8'].value), ('4_1', 'BD', '5'))
        self.assertIsNone(ws['B10'].value)
        self.assertRegex(ws['C13'].value, r'^\d\d:\d\d:\d\d$')
        self.assertEqual((ws['D13'].value, ws['E13'].value), ('BD', '5'))
        # Answered after activity 3 was pushed: still reaches its sheet.
        self.assertEqual((ws['D14'].value, ws['E14'].value), ('A', '0'))
        self.assertEqual([ws.cell(row=15, column=c).value for c in range(3, 6)], [None] * 3)
        self.assertEqual(ws['G12'].value, '选项统计')
        self.assertEqual([ws.cell(row=r, column=7).value for r in range(13, 17)], ['A', 'B', 'C', 'D'])
        self.assertEqual([ws.cell(row=r, column=8).value for r in range(13, 17)], [1, 1, 0, 1])
        self.assertIsNone(ws['G17'].value)
        self.assertEqual(ws['J12'].value, '正确率统计')
        # Flags padded with zeros to twelve still count as the correct BD.
        self.assertEqual((ws['J13'].value, ws['K13'].value), ('正确', 1))
        self.assertEqual((ws['J14'].value, ws['K14'].value), ('错误', 1))
        self.assertEqual(ws['H13'].data_type, 'n')

    def test_open_question_answers(self):
        self.check_fixed_part('互动3', 3, '主观题')
        ws = self.book['互动3']
        self.assertEqual(ws['B10'].value, '图片')
        self.assertIsNone(ws['B6'].value)
        self.assertEqual(ws['D13'].value, '点击打开')
        target = ws['D13'].hyperlink.target
        self.assertEqual(target.replace('\\', '/').lstrip('./'), '3/a_1.jpg')
        self.assertTrue(os.path.isfile(os.path.join(self.folder, target)), target)
        self.assertEqual(ws['D14'].value, '文字答案')
        self.assertIsNone(ws['D14'].hyperlink)
        # Longer than a cell holds: cut, not refused.
        self.assertEqual(ws['D15'].value, '长' * 32767)
        self.assertEqual([ws['E%d' % r].value for r in (13, 14, 15)], ['0', '0', '0'])
        self.assertIsNone(ws['G12'].value)

    def test_twelve_options(self):
        ws = self.book['互动4']
        self.assertEqual(ws['B6'].value, '12_1')
        self.assertEqual(ws['B7'].value, 'L')
        self.assertEqual([ws.cell(row=r, column=7).value for r in range(13, 25)], list('ABCDEFGHIJKL'))
        self.assertEqual([ws.cell(row=r, column=8).value for r in range(13, 25)], [1] * 12)
        self.assertEqual((ws['K13'].value, ws['K14'].value), (0, 3))

    def test_earlier_workbook_kept(self):
        kept = glob.glob(os.path.join(self.folder, 'Lesson-*.xlsx'))
        self.assertEqual(len(kept), 1, kept)
        with open(kept[0], 'rb') as f:
            self.assertEqual(f.read(), b'earlier run')
        leftovers = [n for n in os.listdir(self.folder) if n.startswith('Lesson') and not n.endswith('.xlsx')]
        self.assertEqual(leftovers, [], 'no temporary file left behind')


if __name__ == '__main__':
    FIXTURE = sys.argv.pop(1)
    unittest.main()
