// The Python workbook peer (openpyxl) seen from the tests: runs it and parses what it says.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Runs the peer with the arguments; fails the current test (and returns false) when it does
// not finish cleanly.
bool RunBookPeer(const QStringList& args, QByteArray* out = nullptr);

// The workbook at path as openpyxl reads it: {"sheets": [{"name", "cells": {"A1": {"type",
// "value", "cached"}}, "links": [{"ref", "target", "location"}]}], "pictures": [...]}.
QJsonObject DumpWithOpenpyxl(const QString& path);

// One sheet of a dump by name; an empty object when there is none.
QJsonObject DumpSheet(const QJsonObject& dump, const QString& name);
