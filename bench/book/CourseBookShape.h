// The size of the course workbook both the benchmark and its reference write: 50 lesson sheets
// of 300 student rows. And a lesson of a full class: the course book's lesson sheet and an
// activity's sheet of 1,000 signed-in students, of which a batch of 60 answer at once.
#pragma once

constexpr int kBookSheets = 50;
constexpr int kBookRows = 300;
constexpr int kClassRows = 1000;
constexpr int kBatchAnswers = 60;
