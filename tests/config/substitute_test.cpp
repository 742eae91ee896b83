// Substitute on the real registry: both outputs, masking, log lines, cycles and the size limit.
#include <gtest/gtest.h>

#include "config/variable_table.h"
#include "tests/config/variable_fixture.h"

namespace hvs {
namespace {

using Lines = std::vector<std::string>;
using SubstituteTest = VariableFixture;

TEST_F(SubstituteTest, ExampleCommandGivesBothFormsAndBothLogLines) {
  testsupport::PutString(kInstaller, "Hostname", "zav01");
  testsupport::PutString(kReports, "SOAPUsername", "op");
  testsupport::PutString(kReports, "SOAPPassword", "s3cret");
  VariableTable table(store, log);
  std::string display = "left over";
  const std::string full = table.Substitute(
      "tool.exe -h %SOAPHOST% -u %SOAPUSERNAME% -p %SOAPPASSWORD% -x %PROXYUSER% %NOPE% 5%",
      display);
  EXPECT_EQ(full, "tool.exe -h zav01 -u op -p s3cret -x  %NOPE% 5%");
  EXPECT_EQ(display, "tool.exe -h %ZAVHOST% -u op -p ***** -x <BLANK> %NOPE% 5%");
  EXPECT_EQ(LogMessages(), (Lines{"Variable NOPE not defined for substitution",
                                  "Incomplete substition beginning at: %"}));
}

TEST_F(SubstituteTest, StrayMarkersAndUnknownNamesAreKeptAndLogged) {
  VariableTable table(store, log);
  const struct {
    std::string input;
    std::string logged;
  } cases[] = {
      {"", ""},
      {"tool.exe /all", ""},
      {"%%", "Variable  not defined for substitution"},
      {"50%", "Incomplete substition beginning at: %"},
      {"a%B c", "Incomplete substition beginning at: %B c"},
      {"%zavhost%", "Variable zavhost not defined for substitution"},
      // The tail is the log line's argument; as its format, "%s" would read a missing one.
      {"x%s", "Incomplete substition beginning at: %s"},
  };
  Lines expected;
  for (const auto& c : cases) {
    std::string display;
    EXPECT_EQ(table.Substitute(c.input, display), c.input);
    EXPECT_EQ(display, c.input);
    if (!c.logged.empty()) expected.push_back(c.logged);
  }
  EXPECT_EQ(LogMessages(), expected);
}

TEST_F(SubstituteTest, OnlyThePasswordsAreMaskedAndEmptyValuesShowBlank) {
  testsupport::PutString(kDatabase, "Password", "d%ZAVHOST%");  // secrets are never expanded
  testsupport::PutString(kReports, "SOAPPassword", "s");
  testsupport::PutString(kPallodex, "Password", "r");
  testsupport::PutString(kPallodex, "Username", "ru");
  testsupport::PutString(kClient + "_ZAVClient_Comm_ProxyUser", "value", "pu");
  VariableTable table(store, log);
  std::string display;
  const std::string full = table.Substitute(
      "%DATABASEPASSWORD% %SOAPPASSWORD% %REPORTINGPASSWORD% %PROXYPASSWORD% "
      "%REPORTINGUSERNAME% %PROXYUSER% %DATABASEUSER% %SOAPURL%",
      display);
  EXPECT_EQ(full, "d%ZAVHOST% s r  ru pu  http://127.0.0.1/lumisto?wsdl");
  // An empty password shows "<BLANK>", not the mask; the computed URL is stored expanded.
  EXPECT_EQ(display, "***** ***** ***** <BLANK> ru pu <BLANK> http://127.0.0.1/lumisto?wsdl");
  EXPECT_TRUE(LogMessages().empty());
}

// "SOAPURL" is stored expanded; what reaches it through "LMHTTP" is shown as the log's
// display form shows it: expanded, with secrets masked and only there.
TEST_F(SubstituteTest, TheComputedUrlShowsNoSecretThatItsStoredReferencesReach) {
  testsupport::PutString(kReports, "SOAPPassword", "pa%ss");
  testsupport::PutString(kDatabase, "Password", "");
  testsupport::PutString(kInstaller, "Hostname", "zav01");
  const struct {
    const char* lmhttp;
    std::string full;
    std::string shown;
  } cases[] = {
      {"https://op:%SOAPPASSWORD%@%ZAVHOST%/", "https://op:pa%ss@zav01//lumisto?wsdl",
       "https://op:*****@zav01//lumisto?wsdl"},
      {"http://%SOAPHOST%:%DATABASEPASSWORD%", "http://zav01:/lumisto?wsdl",
       "http://zav01:/lumisto?wsdl"},
      {"http://%NOPE%", "http://%NOPE%/lumisto?wsdl", "http://%NOPE%/lumisto?wsdl"},
  };
  for (const auto& c : cases) {
    testsupport::PutString(kReports, "LMHTTP", c.lmhttp);
    VariableTable table(store, log);
    EXPECT_EQ(table.values().at("SOAPURL"), c.full);
    EXPECT_EQ(table.DisplayValue("SOAPURL"), c.shown);
    std::string display;
    EXPECT_EQ(table.Substitute("tool %SOAPURL%", display), "tool " + c.full);
    EXPECT_EQ(display, "tool " + c.shown);
  }
  // Expanding the stored URL again would read the password's "%" as a reference and log
  // what follows it.
  for (const std::string& line : LogMessages())
    EXPECT_EQ(line.find("ss@"), std::string::npos) << line;
  EXPECT_EQ(VariableTable(store, log).DisplayValue("LMHTTP"), "");  // computed variables only
}

TEST_F(SubstituteTest, UndefinedReferenceInStoredValueIsLoggedAtEveryExpansion) {
  testsupport::PutString(kReports, "SOAPHost", "%NOPE%");
  VariableTable table(store, log);
  EXPECT_TRUE(LogMessages().empty());
  std::string display;
  EXPECT_EQ(table.Substitute("%SOAPHOST% %SOAPHOST%", display), "%NOPE% %NOPE%");
  EXPECT_EQ(display, "%NOPE% %NOPE%");
  table.Substitute("%SOAPHOST%", display);
  EXPECT_EQ(LogMessages(), Lines(3, "Variable NOPE not defined for substitution"));
}

TEST_F(SubstituteTest, DirectSelfReferenceIsLeftInPlaceWithoutLogLine) {
  testsupport::PutString(kReports, "SOAPHost", "x%SOAPHOST%y");
  VariableTable table(store, log);
  std::string display;
  EXPECT_EQ(table.Substitute("-h %SOAPHOST%", display), "-h x%SOAPHOST%y");
  EXPECT_EQ(display, "-h x%SOAPHOST%y");
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(SubstituteTest, SelfReferenceThroughAnotherVariableIsLeftInPlaceWithoutLogLine) {
  testsupport::PutString(kReports, "SOAPHost", "<%LMHTTP%>");
  testsupport::PutString(kReports, "LMHTTP", "[%SOAPHOST%]");
  VariableTable table(store, log);
  EXPECT_EQ(table.values().at("SOAPURL"), "[<%LMHTTP%>]/lumisto?wsdl");
  std::string display;
  EXPECT_EQ(table.Substitute("%SOAPHOST% %LMHTTP%", display), "<[%SOAPHOST%]> [<%LMHTTP%>]");
  EXPECT_EQ(display, "<%LMHTTP%> [%SOAPHOST%]");
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(SubstituteTest, CycleThroughTheComputedUrlDoesNotGrowAtRefresh) {
  testsupport::PutString(kReports, "LMHTTP", "%SOAPURL%");
  VariableTable table(store, log);
  EXPECT_EQ(table.values().at("SOAPURL"), "%SOAPURL%/lumisto?wsdl");
  table.Refresh();
  table.Refresh();
  EXPECT_EQ(table.values().at("SOAPURL"), "%SOAPURL%/lumisto?wsdl");
  std::string display;
  EXPECT_EQ(table.Substitute("%SOAPURL%", display), "%SOAPURL%/lumisto?wsdl");
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(SubstituteTest, ExpansionBeyondTheByteLimitLeavesTheRestAsReferences) {
  // Sixteen copies of sixteen copies of a 1000-byte host: 256000 bytes unbounded.
  const std::string host(1000, 'h');
  std::string sixteenHosts, sixteenSoapHosts;
  for (int i = 0; i < 16; ++i) {
    sixteenHosts += "%ZAVHTTP%";
    sixteenSoapHosts += "%SOAPHOST%";
  }
  testsupport::PutString(kInstaller, "Hostname", host);
  testsupport::PutString(kReports, "SOAPHost", sixteenHosts);
  testsupport::PutString(kReports, "LMHTTP", sixteenSoapHosts);
  VariableTable table(store, log);

  std::string display;
  const std::string full = table.Substitute("%LMHTTP%", display);
  EXPECT_LE(full.size(), kMaxExpandedBytes);
  EXPECT_EQ(full.find_first_not_of('h'), 4 * 16 * host.size());  // whole copies come first
  EXPECT_EQ(full.substr(full.size() - 10), "%SOAPHOST%");
  EXPECT_EQ(display, sixteenSoapHosts);
  // Each substitution has a limit of its own.
  EXPECT_EQ(table.Substitute("%LMHTTP%", display), full);
}

TEST_F(SubstituteTest, DeepFanOutOfReferencesEnds) {
  // Each value names the next one eight times: 8^13 expansions without a limit.
  const char* chain[][3] = {
      {"LMHTTP", "ZAVReports", "LMHTTP"}, {"SOAPHOST", "ZAVReports", "SOAPHost"},
      {"SOAPUSERNAME", "ZAVReports", "SOAPUsername"}, {"DATABASEDSN", "Database", "DSN"},
      {"DATABASEUSER", "Database", "User"}, {"REPORTINGDSN", "Pallodex", "LocalDBDSN"},
      {"REPORTINGUSERNAME", "Pallodex", "Username"}, {"ZAVHTTP", "Installer", "Hostname"},
      {"SOAPUSESSL", "", "_Lumisto_HTTPServer_UseSSLFlag"},
      {"SOAPPORT", "", "_Lumisto_HTTPServer_PortNumber"},
      {"PROXYURL", "", "_ZAVClient_Comm_ProxyServer"},
      {"PROXYPORT", "", "_ZAVClient_Comm_ProxyPort"},
      {"PROXYAUTODETECT", "", "_ZAVClient_Comm_ProxyAutoDetect"},
      {"PROXYUSER", nullptr, nullptr},  // empty: the end of the chain
  };
  for (std::size_t i = 0; chain[i][1] != nullptr; ++i) {
    std::string value;
    for (int copy = 0; copy < 8; ++copy) value += std::string("%") + chain[i + 1][0] + "%";
    const std::string part = chain[i][1];
    if (part.empty())
      testsupport::PutString(kClient + chain[i][2], "value", value);
    else
      testsupport::PutString("SOFTWARE\\Sorvane\\Meridel Server\\" + part, chain[i][2], value);
  }
  VariableTable table(store, log);
  std::string display;
  const std::string full = table.Substitute("%LMHTTP%", display);
  EXPECT_LE(full.size(), kMaxExpandedBytes);
  EXPECT_NE(full.find("%"), std::string::npos);  // the limit was reached
}

}  // namespace
}  // namespace hvs
