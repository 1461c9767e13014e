// The examples of the manual page (docs/helper.1), read as the reader sees
// them: each example block (.nf ... .fi) holds one-shot runs ("$ helper ...",
// then the lines it prints), co-process exchanges ("> request", then the
// reply line) or a here-document of requests for "helper --helper".
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

struct ManualExample {
    enum Kind { OneShot, Exchange, Script } kind = OneShot;
    std::vector<std::string> args;   // OneShot: the arguments after "helper"
    std::string request;             // Exchange: the request line
    std::vector<std::string> input;  // Script: the lines fed to the co-process
    std::string output;              // what the page shows, each line ended by a line feed
};

// Roff as the page writes it in examples: \e is a backslash, \- a minus.
inline std::string unroff(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'e' || line[i + 1] == '-')) {
            out.push_back(line[i + 1] == 'e' ? '\\' : '-');
            ++i;
        } else {
            out.push_back(line[i]);
        }
    }
    return out;
}

// A shell command line's words: blanks separate them, single quotes keep
// blanks (the page uses nothing more).
inline std::vector<std::string> shellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '\'') {
            quoted = !quoted, any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear(), any = false;
        } else {
            word.push_back(c), any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

// How the page's examples run the program: as installed.
inline const std::string kManualProgram = "$ /usr/libexec/quenlarch-helper/helper ";

inline std::vector<ManualExample> manualExamples(const std::string& page) {
    std::ifstream in(page);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<ManualExample> examples;
    bool inBlock = false;
    ManualExample* current = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& raw = lines[i];
        if (raw == ".nf") {
            inBlock = true, current = nullptr;
            continue;
        }
        if (raw == ".fi") {
            inBlock = false, current = nullptr;
            continue;
        }
        if (!inBlock) continue;
        std::string line = unroff(raw);
        if (line.rfind(kManualProgram + "--helper <<'EOF'", 0) == 0) {
            ManualExample e{ManualExample::Script};
            for (++i; i < lines.size() && lines[i] != "EOF"; ++i)
                e.input.push_back(unroff(lines[i]));
            examples.push_back(e);
            current = &examples.back();
        } else if (line.rfind(kManualProgram, 0) == 0) {
            ManualExample e{ManualExample::OneShot};
            e.args = shellWords(line.substr(kManualProgram.size()));
            examples.push_back(e);
            current = &examples.back();
        } else if (line.rfind("> ", 0) == 0) {
            ManualExample e{ManualExample::Exchange};
            e.request = line.substr(2);
            examples.push_back(e);
            current = &examples.back();
        } else if (current) {
            current->output += line + "\n";
        }
    }
    return examples;
}

}  // namespace testing_support
