"""The Python device peer parses the lesson side's records as the host means them: every
required field present, the optional ones present exactly when the host sets them."""
import subprocess
import sys

import LessonBiz_pb2
import RoomBiz_pb2

EXPECTED = {
    'student_roster': (RoomBiz_pb2.StudentPb, {'id': 0, 'account': '01', 'truename': '甲', 'electiveTime': 0}),
    'student_full': (RoomBiz_pb2.StudentPb, {
        'id': 0, 'account': '02', 'truename': '乙', 'nickname': '小乙', 'clazzId': 7, 'clazzName': '三班',
        'electiveTime': 0, 'ip': '192.168.1.20'}),
    'getmax_new_lesson': (LessonBiz_pb2.GetMaxRes, {'max': 0, 'evaluate': 0, 'isActive': 0}),
    'getmax_closed_group_choice': (LessonBiz_pb2.GetMaxRes, {
        'max': 1, 'evaluate': 3, 'isActive': 0, 'correct': '0101',
        'answer': {'studentId': 0, 'studentNo': '01', 'groupSeq': 2, 'score': 5,
                   'answerId': 0,
                   'answerData': {'id': 0, 'storageType': 25001, 'mimeType': 1, 'data': '0101'}}}),
    'getmax_team': (LessonBiz_pb2.GetMaxRes, {
        'max': 1, 'evaluate': 0, 'isActive': 0, 'correct': '0101',
        'answer': {'studentId': 0, 'studentNo': '01', 'groupSeq': 2, 'score': 5,
                   'answerId': 0,
                   'answerData': {'id': 0, 'storageType': 25001, 'mimeType': 1, 'data': '0101'}}}),
}
# Times are the host's clock: present, not compared.
VOLATILE = {'answerTime'}


def fields(message):
    out = {}
    for field, value in message.ListFields():
        if field.name in VOLATILE:
            continue
        out[field.name] = fields(value) if field.message_type else value
    return out


def main():
    lines = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True, timeout=60).stdout
    seen = set()
    failures = 0
    for line in lines.strip().split('\n'):
        name, data = line.split('\t')
        kind, expected = EXPECTED[name]
        message = kind.FromString(bytes.fromhex(data))  # raises when a required field is missing
        got = fields(message)
        if got != expected:
            print(f'FAIL {name}:\n  got      {got}\n  expected {expected}')
            failures += 1
        seen.add(name)
    missing = set(EXPECTED) - seen
    if missing:
        print(f'FAIL: no record for {sorted(missing)}')
        failures += 1
    print('ok' if not failures else f'{failures} failure(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
