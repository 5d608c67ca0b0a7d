// Reading what peers and programs under test wrote: logs, records, tool output.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// How often what occurs in text (occurrences may overlap).
inline int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The lines of text that are not empty, without their line ends.
inline std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

}  // namespace testsupport
