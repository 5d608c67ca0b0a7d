// The table is process-wide: the tests run in this order and each builds on the previous.
#include "property_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "camera_test_support.h"

namespace {

using Report = std::pair<std::string, std::string>;

// Every (key, value) the parser hands to Record lands here in call order; each test clears it
// before the calls it checks.
std::vector<Report> reports;

void Record(const std::string& key, const std::string& value) { reports.emplace_back(key, value); }

// Clearing first means the result holds only what one full report delivered, not pairs left over
// from earlier sets.
std::vector<Report> FullReport() {
    reports.clear();
    PropertyParser::GetAllProperty();
    return reports;
}

// With a null handler, neither a full report nor a set may deliver anything.
TEST(PropertyParserTest, ReportsNothingWithoutAHandler) {
    reports.clear();
    PropertyParser::SetHandler(nullptr);
    PropertyParser::GetAllProperty();
    PropertyParser::SetProperty("MicSwitch", "0");
    EXPECT_TRUE(reports.empty());
}

TEST(PropertyParserTest, FullReportInKeyOrder) {
    PropertyParser::SetHandler(Record);
    EXPECT_EQ(FullReport(), camtest::kDefaultProperties);
}

// A set on a known key is reported once at once, and the new value then shows up in the full
// report, whose size stays at 17.
TEST(PropertyParserTest, KnownKeyIsStoredAndReported) {
    PropertyParser::SetHandler(Record);
    reports.clear();
    PropertyParser::SetProperty("MicSwitch", "1");
    EXPECT_EQ(reports, (std::vector<Report>{{"MicSwitch", "1"}}));
    auto full = FullReport();
    EXPECT_NE(std::find(full.begin(), full.end(), Report{"MicSwitch", "1"}), full.end());
    EXPECT_EQ(full.size(), 17u);
}

// An unknown key still reaches the handler once, but it is not added to the table: the full report
// keeps its 17 entries. The handler is cleared at the end so later tests in the process start
// without one.
TEST(PropertyParserTest, UnknownKeyIsReportedOnceButNotKept) {
    PropertyParser::SetHandler(Record);
    reports.clear();
    PropertyParser::SetProperty("NightVision", "2");
    EXPECT_EQ(reports, (std::vector<Report>{{"NightVision", "2"}}));
    auto full = FullReport();
    EXPECT_EQ(full.size(), 17u);
    for (const auto& report : full) EXPECT_NE(report.first, "NightVision");
    PropertyParser::SetHandler(nullptr);
}

}  // namespace
