// The program's version: printed by --version, and the same number in every
// place a user or integrator reads one.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/process.h"

namespace {

std::string sourceFile(const std::string& path) {
    std::ifstream in(std::string(HELPER_SOURCE_DIR) + "/" + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Version, PrintedOnOneLineAndTheSameForTheClientAndTheManualPage) {
    auto result = testing_support::runHelper({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(result.out, m, std::regex(R"(helper (\d+\.\d+\.\d+)\n)")))
        << result.out;
    const std::string version = m[1];

    auto client = nlohmann::json::parse(sourceFile("clients/node/package.json"));
    EXPECT_EQ(client.value("version", ""), version) << "clients/node/package.json";
    const std::string page = sourceFile("docs/helper.1");
    EXPECT_NE(page.find("\n.TH QUENLARCH\\-HELPER 1 "), std::string::npos);
    EXPECT_NE(page.find("\"quenlarch\\-helper " + version + "\""), std::string::npos)
        << "docs/helper.1 header";
}
