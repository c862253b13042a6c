// The size of the course workbook both the benchmark and its reference write: 50 lesson sheets
// of 300 student rows.
#pragma once

constexpr int kBookSheets = 50;
constexpr int kBookRows = 300;
