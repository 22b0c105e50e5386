#pragma once
// Helpers of the transfer tests: a port nothing listens on, and Python's own parsers as a second
// opinion on the bodies we send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testsupport/FileContents.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/TemporaryFolder.h"

namespace webtest {

inline int closedPort() { return testsupport::unusedLoopbackPort(); }

// Runs /usr/bin/python3 on a script with one input file; gives what it printed.
inline std::string runPython(const std::string& script, const std::string& input) {
    testsupport::TemporaryFolder folder;
    const std::string scriptFile = folder.write("check.py", script);
    const std::string inputFile = folder.write("input.bin", input);
    const std::string command = "/usr/bin/python3 " + scriptFile + " " + inputFile;
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// The body of a captured request (after the blank line).
inline std::string bodyOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

}  // namespace webtest
