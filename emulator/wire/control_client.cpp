#include "emulator/wire/control_client.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "emulator/wire/wire.h"

namespace emu::wire {

ControlResult sendControl(const std::string& socketPath, const std::vector<std::string>& args, int timeoutMs) {
  ControlResult result;
  const int fd = connectTo(socketPath, &result.error);
  if (fd < 0) return result;
  const nlohmann::json request = {{"op", "control"}, {"args", args}};
  Frame frame;
  if (!sendAll(fd, encode(kRequest, request.dump())) || !receiveFrame(fd, frame, timeoutMs) || frame.kind != kAnswer) {
    close(fd);
    result.error = "no answer from the token emulator at " + socketPath;
    return result;
  }
  close(fd);
  const nlohmann::json answer = nlohmann::json::parse(frame.payload.begin(), frame.payload.end(), nullptr, false);
  if (!answer.is_object()) {
    result.error = "bad answer from the token emulator";
  } else if (answer.contains("error")) {
    result.error = answer["error"].is_string() ? answer["error"].get<std::string>() : answer["error"].dump();
  } else {
    result.ok = true;
    result.output = answer.value("output", "");
  }
  return result;
}

}  // namespace emu::wire
