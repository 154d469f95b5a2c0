// What goes on the bus, without a broker: the URL, topics, payloads, back-off and status line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/mqtt/broker_url.h"
#include "core/mqtt/json_writer.h"
#include "core/mqtt/mqtt_status.h"
#include "core/mqtt/payloads.h"
#include "core/mqtt/topics.h"

namespace pyranex::test {
namespace {

TEST(BrokerUrlTest, AcceptsWhatItShouldAndSaysWhyNot) {
  struct Good {
    const char* url;
    const char* host;
    uint16_t port;
    bool tls;
  } const good[] = {
      {"mqtt://homeassistant.local", "homeassistant.local", 1883, false},
      {"mqtt://10.0.0.2:1884/", "10.0.0.2", 1884, false},
      {"mqtts://broker", "broker", 8883, true},
      {"mqtts://[::1]:8884", "::1", 8884, true},
  };
  for (const Good& g : good) {
    std::string error;
    const auto address = ParseBrokerUrl(g.url, &error);
    ASSERT_TRUE(address) << g.url << ": " << error;
    EXPECT_EQ(address->host, g.host);
    EXPECT_EQ(address->port, g.port);
    EXPECT_EQ(address->tls, g.tls);
  }
  struct Bad {
    const char* url;
    const char* says;
  } const bad[] = {
      {"", "no broker URL"},
      {"tcp://host", "must start with mqtt://"},
      {"mqtt://user:secret@host", "no user or password"},
      {"mqtt://host:0", "bad port '0'"},
      {"mqtt://host:65536", "bad port"},
      {"mqtt://host:", "no port"},
      {"mqtt://:1883", "no host"},
      {"mqtt://host/topic", "has a path"},
      {"mqtt://ho st", "bad character ' '"},
      {"mqtt://[::1", "unclosed"},
  };
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_FALSE(ParseBrokerUrl(b.url, &error)) << b.url;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.url << ": " << error;
  }
  EXPECT_EQ(FormatBrokerAddress({"::1", 1883, false}), "[::1]:1883");
}

TEST(TopicsTest, BaseTopicsAndIds) {
  EXPECT_EQ(CheckBaseTopic("home/pv"), "");
  for (const char* bad : {"", "pv/#", "pv/+/x", "/pv", "pv/", "a//b", "a\tb"}) {
    EXPECT_NE(CheckBaseTopic(bad), "") << bad;
  }
  EXPECT_EQ(BaseTopicFor("", "12345678901?"), "pyranex/12345678901_");
  EXPECT_EQ(BaseTopicFor("home/pv", "123"), "home/pv");
  EXPECT_EQ(BaseTopicFor("", ""), "pyranex/unknown");
  EXPECT_EQ(DiscoveryTopic("sensor", DiscoveryObjectId("123", "e_total")),
            "homeassistant/sensor/pyranex_123_e_total/config");
}

TEST(JsonWriterTest, EscapesAndFormatsWithoutTheLocale) {
  JsonWriter json;
  json.BeginObject().Field("a", "q\"b\\\n\x01°").Key("n").Number(-0.04, 1).Key("x");
  json.Number(std::numeric_limits<double>::quiet_NaN(), 1).Key("l").BeginArray();
  json.Int(1).Bool(false).BeginObject().EndObject().EndArray().EndObject();
  EXPECT_EQ(json.Text(),
            "{\"a\":\"q\\\"b\\\\\\n\\u0001°\",\"n\":0.0,\"x\":null,\"l\":[1,false,{}]}");
  EXPECT_EQ(FormatFixed(230.1f, 1), "230.1");  // the day log's float, not 230.10000610...
  EXPECT_EQ(FormatFixed(49.995, 2), "49.99");  // 49.995 is stored just below
  EXPECT_EQ(FormatFixed(std::nan(""), 0), "");
}

LiveRecord SampleRecord() {
  LiveRecord record;
  record.serialNumber = "123456789012";
  record.ratedPower = 50;
  record.firmwareVersion = "V4.10";
  record.time = 1322121600;
  record.utcOffsetSeconds = 3600;
  record.values = {380.0,  230.7, 49.99,  4591.0, 15.4, 12361.0, 355.0,
                   4326.0, 43.0,  2051.0, -3.0,   0.0,  2.0};
  record.values[static_cast<size_t>(LiveField::Temp)] = std::numeric_limits<double>::quiet_NaN();
  // A fault with a text (bit 22), one without (bit 5).
  record.values[static_cast<size_t>(LiveField::State1)] = double((1u << 22) | (1u << 5));
  return record;
}

TEST(PayloadsTest, RecordAsJsonAndAsRetainedValues) {
  const LiveRecord record = SampleRecord();
  EXPECT_EQ(RecordPayload(record),
            "{\"time\":\"2011-11-24T09:00:00+01:00\",\"serial_number\":\"123456789012\","
            "\"firmware\":\"V4.10\",\"rated_power\":5000,\"link\":\"connected\",\"udc\":380.0,"
            "\"uac\":230.7,\"frequency\":49.99,\"pac\":4591.0,\"e_today\":15.4,\"e_total\":12361.0,"
            "\"t_today\":355,\"t_total\":4326,\"temperature\":null,\"iac_shift\":2051,\"dci\":-3,"
            "\"state1\":4194336,\"state2\":2,\"state\":\"Warning\",\"faults\":[\"bit 5\","
            "\"Low  Isolation\"],\"units\":{\"udc\":\"V\",\"uac\":\"V\",\"frequency\":\"Hz\","
            "\"pac\":\"W\",\"e_today\":\"kWh\",\"e_total\":\"kWh\",\"t_today\":\"min\","
            "\"t_total\":\"h\",\"temperature\":\"°C\",\"dci\":\"mA\"}}");

  const auto messages = RecordMessages(TopicLayout{"pv"}, record);
  ASSERT_EQ(messages.size(), 1u + 12u + 3u);  // the temperature is missing
  EXPECT_EQ(messages[0].topic, "pv/record");
  EXPECT_FALSE(messages[0].retain);
  EXPECT_EQ(messages[4].topic, "pv/pac");
  EXPECT_EQ(messages[4].payload, "4591.0");
  for (size_t i = 1; i < messages.size(); ++i) EXPECT_TRUE(messages[i].retain) << i;
  EXPECT_EQ(messages[13].payload, "Warning");
  EXPECT_EQ(messages[14].payload, "{\"bits\":4194336,\"faults\":[\"bit 5\",\"Low  Isolation\"]}");
  EXPECT_EQ(messages[15].payload, "ON");
}

TEST(PayloadsTest, DiscoveryNamesEveryEntityOnOneDevice) {
  const InverterIdentity identity{"123456789012", "V4.10", 50};
  const auto configs = DiscoveryMessages(TopicLayout{"pv"}, identity);
  ASSERT_EQ(configs.size(), 14u);
  const std::string& energy = configs[5].payload;  // e_total
  EXPECT_EQ(configs[5].topic, "homeassistant/sensor/pyranex_123456789012_e_total/config");
  for (const char* part : {"\"device_class\":\"energy\"", "\"unit_of_measurement\":\"kWh\"",
                           "\"state_class\":\"total_increasing\"", "\"state_topic\":\"pv/e_total\"",
                           "{\"topic\":\"pv/availability\"}", "\"sw_version\":\"V4.10\"",
                           "\"model\":\"PV inverter 5000 W\""}) {
    EXPECT_NE(energy.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(configs.back().topic, "homeassistant/binary_sensor/pyranex_123456789012_fault/config");
  for (const MqttMessage& removal : DiscoveryRemovals(identity)) {
    EXPECT_TRUE(removal.retain && removal.payload.empty()) << removal.topic;
  }
}

TEST(MqttStatusTest, BackOffAndStatusLine) {
  const long expected[] = {1000, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (unsigned failures = 0; failures < 8; ++failures) {
    EXPECT_EQ(ReconnectDelay(failures, 0).count(), expected[failures]) << failures;
  }
  EXPECT_EQ(ReconnectDelay(7, 1).count(), 36000);

  MqttStatus status;
  status.state = MqttState::Retrying;
  status.broker = "pi:1883";
  status.lastError = "Connection refused";
  status.retryIn = std::chrono::milliseconds(3500);
  status.queued = 5;
  status.dropped = 2;
  EXPECT_EQ(FormatMqttStatus(status),
            "MQTT: pi:1883 away (Connection refused), next try in 4 s; 5 records queued, 2 "
            "dropped");
  status.loginRefused = true;
  status.queued = 0;
  status.dropped = 0;
  status.lastError = "not authorised";
  EXPECT_EQ(FormatMqttStatus(status),
            "MQTT: pi:1883 refused the login (not authorised), next "
            "try in 4 s");
}

}  // namespace
}  // namespace pyranex::test
