// netcode_bench.cpp: sealing and opening a full payload packet against libsodium's bare AEAD on the
// same bytes; reliable goodput through the whole stack (channels, sealing, opening) on an in-memory
// link, lossless and at 10% loss; one whole handshake, secure and unsecure; and join requests as a
// flood sends them, from a hundred ports of one address or from a new address each time.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>
#include <random>
#include <variant>

#include "quarlo/netcode/channels.h"
#include "quarlo/netcode/client.h"
#include "quarlo/netcode/packet.h"
#include "quarlo/netcode/server.h"

namespace {

using namespace quarlo::netcode;

const Address kServerAddress = Address::v4(127, 0, 0, 1, 40000);
const Address kClientAddress = Address::v4(127, 0, 0, 1, 50000);

SecretKey bench_key() {
  SecretKey k;
  k.bytes.fill(0x42);
  return k;
}

void BM_BareAead(benchmark::State& state) {
  if (sodium_init() < 0) return state.SkipWithError("libsodium");
  std::vector<uint8_t> plain(1200, 7), sealed(1200 + 16), opened(1200);
  uint8_t nonce[12] = {}, ad[22] = {};
  SecretKey key = bench_key();
  uint64_t sequence = 0;
  for (auto _ : state) {
    std::memcpy(nonce + 4, &sequence, 8);
    ++sequence;
    unsigned long long n = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &n, plain.data(), plain.size(), ad, sizeof ad, nullptr,
                                              nonce, key.data());
    bool ok = crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &n, nullptr, sealed.data(), sealed.size(), ad,
                                                        sizeof ad, nonce, key.data()) == 0;
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * 1200);
}
BENCHMARK(BM_BareAead);

void BM_PacketSealOpen(benchmark::State& state) {
  std::vector<uint8_t> payload(1200, 7), packet, opened;
  SecretKey key = bench_key();
  uint64_t sequence = 0;
  ReplayWindow window;
  for (auto _ : state) {
    write_packet(packet, PacketType::Payload, sequence++, payload, key);
    auto header = read_packet_header(packet);
    bool ok = header.ok() && !window.already_received(header->sequence) && open_packet(packet, *header, opened, key).ok();
    if (ok) window.advance(header->sequence);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * 1200);
}
BENCHMARK(BM_PacketSealOpen);

ConnectToken bench_token(uint64_t client_id) {
  TokenRequest r;
  r.create_timestamp = 1000;
  r.expire_seconds = 1'000'000;
  r.client_id = client_id;
  r.timeout_seconds = -1;
  r.server_addresses = {kServerAddress};
  return *read_connect_token(*write_connect_token(r, bench_key()));
}

ServerConfig bench_server(bool secure, uint32_t max_clients) {
  ServerConfig config;
  config.max_clients = max_clients;
  config.public_addresses = {kServerAddress};
  if (secure) config.private_key = bench_key();
  return config;
}

// Runs the handshake packet by packet; true when both ends are connected.
bool handshake(Client& client, Server& server, const Address& from) {
  for (int round = 0; round < 4 && !client.is_connected(); ++round) {
    auto out = client.update(kResendSeconds);
    if (!out) continue;
    ServerResult r = server.process_packet(from, out->bytes);
    if (auto* p = std::get_if<server_result::SendPacket>(&r)) (void)client.process_packet(p->packet.bytes);
    if (auto* c = std::get_if<server_result::Connected>(&r)) (void)client.process_packet(c->response.bytes);
  }
  return client.is_connected();
}

// A token binds to the first address that connects with it, and an address may ask only so often:
// each iteration takes the next of a few hundred tokens, each with an address of its own, and the
// session clock moves on a resend interval.
void BM_Handshake(benchmark::State& state) {
  bool secure = state.range(0) == 1;
  Server server = Server::create(bench_server(secure, 1024), {1000, 0});
  std::vector<ConnectToken> tokens;
  for (uint64_t id = 1; id <= 256; ++id) tokens.push_back(bench_token(id));
  uint64_t n = 0;
  for (auto _ : state) {
    uint64_t id = n % tokens.size() + 1;
    UnsecureAuth auth;
    auth.client_id = id;
    auth.server = kServerAddress;
    Client client = secure ? *Client::create_secure(tokens[id - 1], {1000, 0}) : *Client::create_unsecure(auth, {1000, 0});
    Address from = Address::v4(10, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 1);
    if (!handshake(client, server, from)) return state.SkipWithError("handshake failed");
    (void)server.disconnect(id);
    server.update(kResendSeconds);
    ++n;
  }
}
BENCHMARK(BM_Handshake)->Arg(1)->Arg(0)->ArgNames({"secure"})->Unit(benchmark::kMicrosecond);

// Join requests at 5,000 a second of session time: copies of one client's request from a hundred
// ports of one address in turn (each far past a client's rate), or from a new address each time
// (each heard; one token for all). The counter is requests handled per second of wall time.
void BM_RequestFlood(benchmark::State& state) {
  bool secure = state.range(0) == 1, spread = state.range(1) == 1;
  Server server = Server::create(bench_server(secure, 8), {1000, 0});
  UnsecureAuth auth;
  auth.client_id = 7;
  auth.server = kServerAddress;
  Client client = secure ? *Client::create_secure(bench_token(7), {1000, 0}) : *Client::create_unsecure(auth, {1000, 0});
  const std::vector<uint8_t> request = client.update(kResendSeconds)->bytes;
  uint32_t n = 0;
  for (auto _ : state) {
    Address from = spread ? Address::v4(10, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                        static_cast<uint8_t>(n), 9)
                          : Address::v4(10, 0, 0, 9, static_cast<uint16_t>(3000 + n % 100));
    benchmark::DoNotOptimize(server.process_packet(from, request));
    if (++n % 83 == 0) server.update(1.0 / 60);
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RequestFlood)
    ->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1})
    ->ArgNames({"secure", "spread"})->Unit(benchmark::kMicrosecond);

// The server streams 64 KiB reliable messages to one client through the whole stack at 60 ticks a
// second of session time; the counter is payload handed to the client per second of wall time.
void BM_ReliableGoodput(benchmark::State& state) {
  double loss = static_cast<double>(state.range(0)) / 100;
  Server server = Server::create(bench_server(true, 4), {1000, 0});
  Client client = *Client::create_secure(bench_token(1), {1000, 0});
  if (!handshake(client, server, kClientAddress)) return state.SkipWithError("handshake failed");
  ConnectionConfig config;
  Connection down(config, Connection::Side::Server), up(config, Connection::Side::Client);
  up.set_connected();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coin(0, 1);
  std::vector<uint8_t> message(65'536, 9);
  uint64_t delivered = 0;
  constexpr double dt = 1.0 / 60;
  for (auto _ : state) {
    while (down.channel_available_memory(0) >= message.size()) down.send_message(0, message);
    down.update(dt);
    up.update(dt);
    server.update(dt);
    (void)client.update(dt);
    for (auto& p : down.get_packets_to_send()) {
      auto d = server.generate_payload_packet(1, p);
      if (coin(rng) < loss) continue;
      if (auto payload = client.process_packet(d->bytes)) (void)up.process_packet(*payload);
    }
    while (auto m = up.receive_message(0)) delivered += m->size();
    for (auto& p : up.get_packets_to_send()) {
      auto d = client.generate_payload_packet(p);
      if (coin(rng) < loss) continue;
      ServerResult r = server.process_packet(kClientAddress, d->bytes);
      if (auto* payload = std::get_if<server_result::Payload>(&r)) (void)down.process_packet(payload->bytes);
    }
  }
  state.counters["goodput_MBps"] = benchmark::Counter(static_cast<double>(delivered) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReliableGoodput)->Arg(0)->Arg(10)->ArgNames({"loss_percent"});

}  // namespace

BENCHMARK_MAIN();
