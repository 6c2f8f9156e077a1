// A map's registers as the configuration of a metrics agent's Modbus input:
// collectd's modbus plugin, or Telegraf's Modbus input (request style).
#pragma once

#include "registers/Register.h"
#include "text/Endpoint.h"
#include "text/SerialLine.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane_sim {

// Where the agent finds the device: a host and port, or a serial line, each
// with its unit.
using AgentDevice = std::variant<Endpoint, SerialLine>;

struct AgentConfig {
    std::string text;
    // What the agent cannot be told, one line each ("NAME: why"): never
    // left out in silence.
    std::vector<std::string> leftOut;
};

// `name` names the device to the agent (its host or measurement name).
AgentConfig CollectdConfig(const std::vector<Register>& registers, const AgentDevice& device,
                           std::string_view name);
AgentConfig TelegrafConfig(const std::vector<Register>& registers, const AgentDevice& device,
                           std::string_view name);

}  // namespace corvane_sim
