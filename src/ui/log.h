// The log of the start window and the messages of the reader, the extraction
// and the error handler, which all become log lines.
#pragma once

#include <cstdint>

// Messages are templates: "%s" stands for arg, a name, written as the system
// writes names (see FormatNameTemplate); the template's own characters stay.
void LogLine(const char* text, const char* arg = nullptr);
// A null text only counts; an empty one does nothing.
void LogError(const char* text, const char* arg = nullptr);
// An error line, written and counted only while the run is running.
void ReportMessage(const char* text, const char* arg = nullptr);
// A finished text as a normal line; percent signs are not special.
void WriteMessageLine(const char* text);
// "Extracting %s" or "Skipping %s"; false when the run must stop.
bool FileNotice(const char* name, bool skipping);
// Progress through the archive's file: done of total bytes, the archive
// beginning at start (after the module); the bar's percentage is of the whole
// file, a front end that shows bytes counts from start.
void Progress(int64_t total, int64_t done, int64_t start = 0);
// The bar position for done of total (the low 32 bits of each).
int ProgressPercent(int64_t total, int64_t done);
// A finished error line (its names already filled in), written and counted
// only while the run is running.
void ReportFinishedLine(const char* text);
// An error line whatever the run state.
void ReportLineAlways(const char* text);
