// Geographic points written as ISO 6709 texts, as cameras and phones store a recording's location:
// "+40.7484-073.9857/", "+27.5916+086.5640+8850/", "+404517.4-0735908.5+15CRSWGS_84/".
//
// Latitude and longitude are read in decimal degrees, degrees and decimal minutes, or degrees,
// minutes and decimal seconds, told apart by the number of integer digits (latitude 4 = DDMM,
// 6 = DDMMSS; longitude 5 = DDDMM, 7 = DDDMMSS; any other count is decimal degrees). An altitude is
// optional; a trailing "/" and a "CRS..." suffix are allowed.
#pragma once

struct Iso6709Point {
    double latitude = 0;        // degrees, without sign
    bool south = false;         // the latitude's sign was '-'
    double longitude = 0;       // degrees, without sign
    bool west = false;          // the longitude's sign was '-'
    double altitude = 0;        // metres, without sign; 0 without an altitude part
    bool belowSeaLevel = false; // the altitude's sign was '-'
};

// False, leaving the point unchanged, for a text that is no such point: fewer than two or more than
// three signed parts, a part that is not a number, minutes or seconds of 60 or more, a latitude
// beyond 90 or a longitude beyond 180 degrees, or an altitude beyond 4294967295 m.
bool ParseIso6709Point(const wchar_t* text, Iso6709Point* point);
