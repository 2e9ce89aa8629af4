#include "bridge/telnet_filter.h"

// libtelnet's header needs size_t declared before it.
#include <libtelnet.h>

#include <cstddef>
#include <new>

namespace {

// libtelnet's event handler, its interface: bytes go where the running call
// asked for them.
void OnTelnetEvent(telnet_t*, telnet_event_t* event, void* user) {
  auto* filter = static_cast<TelnetFilter*>(user);
  if (event->type == TELNET_EV_DATA && filter->received != nullptr)
    filter->received->append(event->data.buffer, event->data.size);
  else if (event->type == TELNET_EV_SEND && filter->sent != nullptr)
    filter->sent->append(event->data.buffer, event->data.size);
}

constexpr telnet_telopt_t kNoOptions[] = {{-1, 0, 0}};

}  // namespace

void StartTelnetFilter(TelnetFilter& filter) {
  // Proxy mode: commands come out as events, none is answered.
  filter.telnet =
      telnet_init(kNoOptions, OnTelnetEvent, TELNET_FLAG_PROXY, &filter);
  if (filter.telnet == nullptr) throw std::bad_alloc();
}

void EndTelnetFilter(TelnetFilter& filter) {
  if (filter.telnet != nullptr) telnet_free(filter.telnet);
  filter.telnet = nullptr;
}

void TakeTelnetInput(TelnetFilter& filter, std::string_view bytes,
                     std::string& data) {
  filter.received = &data;
  telnet_recv(filter.telnet, bytes.data(), bytes.size());
  filter.received = nullptr;
}

void EscapeTelnetOutput(TelnetFilter& filter, std::string_view bytes,
                        std::string& wire) {
  filter.sent = &wire;
  telnet_send(filter.telnet, bytes.data(), bytes.size());
  filter.sent = nullptr;
}
