// Widens the moment of a broadcast media's start in which a picture pushed into its source would
// be stamped wrongly: while the media goes from PAUSED to PLAYING the pipeline has handed every
// element its clock, but the elements get their base time one by one, sinks first, the source
// last. Slowing the parser's own step, which comes between, makes that window as wide as asked.
#pragma once

#include <chrono>

// Every h264parse of this process then sleeps `extra` in its PAUSED -> PLAYING step; zero undoes.
void SlowParserStart(std::chrono::milliseconds extra);
