/*
 * Turns the tool table into the list of function definitions sent to the model, one for each row
 * and in table order.
 */
#include "agent/tools/definitions.h"

#include <utility>

#include "agent/tools/tool_table.h"

namespace mendrel::agent::tools {
namespace {

Json definition(const AgentTool& tool) {
  // Both start as explicit empty containers, so a tool without parameters still gets an object and
  // an array in its schema, not null.
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& parameter : tool.parameters) {
    properties[parameter.key] = parameter.schema;
    if (parameter.required) required.push_back(parameter.key);
  }
  const Json input = {{"type", "object"},
                      {"properties", std::move(properties)},
                      {"required", std::move(required)},
                      {"additionalProperties", false}};
  // The outer schema has "input" as its one required member, so arguments look like {"input":
  // {...}}.
  return {{"type", "function"},
          {"function",
           {{"name", tool.name},
            {"description", tool.description},
            {"parameters",
             {{"type", "object"},
              {"properties", {{"input", input}}},
              {"required", Json::array({"input"})},
              {"additionalProperties", false}}}}}};
}

}  // namespace

Json agent_tool_definitions() {
  Json definitions = Json::array();
  for (const auto& tool : agent_tool_table()) definitions.push_back(definition(tool));
  return definitions;
}

}  // namespace mendrel::agent::tools
