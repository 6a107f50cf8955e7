#include "publish/service_port.h"

#include <gtest/gtest.h>

#include "publish/ftp_settings.h"

namespace wareloom {
namespace {

TEST(ServicePort, DigitsAreThePortAndFtpIs21EvenWithoutAServicesTable) {
  EXPECT_EQ(ServicePort("2121"), 2121);
  EXPECT_EQ(ServicePort("ftp"), 21);
  EXPECT_EQ(ServicePort("0"), -1);
  EXPECT_EQ(ServicePort("65536"), -1);
  EXPECT_EQ(ServicePort("no-such-service-here"), -1);
  EXPECT_EQ(ServicePort(""), -1);
}

TEST(FtpSettings, OptInSettingsAreOffByDefault) {
  FtpClientSettings defaults;
  EXPECT_FALSE(defaults.passiveMode);
  EXPECT_FALSE(defaults.useTls);
  EXPECT_EQ(defaults.port, "ftp");
  EXPECT_EQ(defaults.timeoutSeconds, 15);
}

}  // namespace
}  // namespace wareloom
