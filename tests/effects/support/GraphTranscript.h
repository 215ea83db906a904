// Reading the recorder's transcripts of the graph-building effects: the lines of the effect's own
// graph and of the effects it creates, object names renumbered from 1 in order of appearance, and
// expected lines whose float bytes are compared as numbers.
#pragma once

#include <string>
#include <vector>

namespace effecttest {

// The lines that create effects, set their values, wrap them as nodes, edit the graph named
// graphName, or hand constants or a shader to a draw info that selects one of the given shaders
// (GUIDs as the recorder writes them); object names renumbered from 1 in order of first
// appearance among those lines.
std::vector<std::string> GraphLines(const std::vector<std::string>& transcript, const std::string& graphName,
                                    const std::vector<std::string>& shaders);

// An expected line: text, where "%" stands for the hex bytes of the floats.
struct ExpectedLine {
    std::string text;
    std::vector<double> floats;
};

// Compares line by line: the text around "%" exactly, the floats within a relative 1e-6.
void ExpectLines(const std::vector<ExpectedLine>& expected, const std::vector<std::string>& actual);

}  // namespace effecttest
