#include "shell/plugins/vault_plugin.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "os/files.h"
#include "shell/command_dispatcher.h"
#include "shell/plugins/plugin_args.h"
#include "shell/runtime/runtime.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kPluginName = "vault";
constexpr std::string_view kMagic = "KSTRVLT1";
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::uint64_t kMaxVaultFile = 16ull * 1024 * 1024;
constexpr std::string_view kNotAVault = "not a vault file";
constexpr std::string_view kWrongKey =
    "the vault could not be opened: wrong password or damaged file";
constexpr std::string_view kCryptoFailed = "the vault cipher failed";
constexpr std::string_view kNoVaultFile = "no vault file at {}";
constexpr std::string_view kNotOpen = "the vault {} is not open";
constexpr std::string_view kNoClient = "the vault has no client {}";
constexpr std::string_view kClientExists = "the vault already has a client {}";
constexpr std::string_view kNoProcedures = "the vault runs no procedures";

std::string hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool is_hex(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() % 2 == 0 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Only for texts that passed is_hex.
Bytes unhex(std::string_view text) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
  }
  return out;
}

// Every map of the content holds what the commands expect, so no lookup can meet another shape.
bool well_formed(const json& content) {
  if (!content.is_object()) return false;
  auto clients = content.find("clients");
  if (clients == content.end()) return true;
  if (!clients->is_object()) return false;
  for (const auto& [id, client] : clients->items()) {
    if (!is_hex(json(id)) || !client.is_object()) return false;
    for (const char* part : {"store", "secrets"}) {
      auto map = client.find(part);
      if (map == client.end() || !map->is_object()) return false;
      for (const auto& [key, value] : map->items()) {
        if (!is_hex(value)) return false;
      }
    }
  }
  return true;
}

struct CipherContext {
  CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* ctx;
};

const auto* as_bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// One open vault: its file, key and content ({"clients": {HEX: {"store": {KEY: HEX},
// "secrets": {HEX/HEX: HEX}}}}).
struct OpenVault {
  VaultKey key{};
  json content;
  ~OpenVault() { OPENSSL_cleanse(key.data(), key.size()); }
};

class VaultCollection {
 public:
  void put(const std::string& path, std::shared_ptr<OpenVault> vault) {
    std::lock_guard lock(mutex_);
    open_[path] = std::move(vault);
  }
  void forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    open_.erase(path);
  }
  // Runs `change` on the open vault at `path` under the collection's lock.
  os::Result<json> with(const std::string& path,
                        const std::function<os::Result<json>(OpenVault&)>& change) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(path);
    if (found == open_.end()) return os::Error::invalid(fmt::format(fmt::runtime(kNotOpen), path));
    return change(*found->second);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<OpenVault>> open_;
};

// The client's entry of the content; NotFound when it has none.
os::Result<json*> client_of(OpenVault& vault, const Bytes& client) {
  json& clients = vault.content.at("clients");
  auto found = clients.find(hex(client));
  if (found == clients.end()) {
    return os::Error::not_found(
        fmt::format(fmt::runtime(kNoClient), std::string(client.begin(), client.end())));
  }
  return &*found;
}

}  // namespace

os::Result<std::string> seal_vault(const json& content, const VaultKey& key) {
  const std::string plain = content.dump();
  std::string out(kMagic);
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, kNonceSize) != 1) return os::Error::internal(std::string(kCryptoFailed));
  out.append(reinterpret_cast<const char*>(nonce), kNonceSize);
  CipherContext c;
  std::string sealed(plain.size(), '\0');
  unsigned char tag[kTagSize];
  int n = 0, aad = 0;
  const bool ok = EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                  EVP_EncryptUpdate(c.ctx, nullptr, &aad, as_bytes(kMagic), kMagic.size()) == 1 &&
                  EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                                    as_bytes(plain), static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(c.ctx, nullptr, &aad) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  if (!ok) return os::Error::internal(std::string(kCryptoFailed));
  out += sealed;
  out.append(reinterpret_cast<const char*>(tag), kTagSize);
  return out;
}

os::Result<json> open_vault(std::string_view sealed, const VaultKey& key) {
  if (sealed.size() < kMagic.size() + kNonceSize + kTagSize || !sealed.starts_with(kMagic)) {
    return os::Error::invalid(std::string(kNotAVault));
  }
  const std::string_view nonce = sealed.substr(kMagic.size(), kNonceSize);
  const std::string_view body = sealed.substr(
      kMagic.size() + kNonceSize, sealed.size() - kMagic.size() - kNonceSize - kTagSize);
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  CipherContext c;
  std::string plain(body.size(), '\0');
  int n = 0, aad = 0;
  const bool ok =
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), as_bytes(nonce)) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &aad, as_bytes(kMagic), kMagic.size()) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &n, as_bytes(body),
                        static_cast<int>(body.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, nullptr, &aad) == 1;
  json content = ok ? json::parse(plain, nullptr, false) : json();
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!ok) return os::Error{os::ErrorKind::Denied, 0, std::string(kWrongKey)};
  if (!well_formed(content)) return os::Error::invalid(std::string(kNotAVault));
  if (!content.contains("clients")) content["clients"] = json::object();
  return content;
}

namespace {

class VaultPlugin final : public Plugin {
 public:
  explicit VaultPlugin(VaultPasswordHash hash) : hash_(std::move(hash)) {}

  std::string_view name() const override { return kPluginName; }
  os::Result<void> initialize(const AppContext&) override { return {}; }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName),
                             [this](ShellCall& call) { return handle(call); });
  }

 private:
  bool handle(const ShellCall& call) {
    const std::string& c = call.command;
    if (c == "initialize" || c == "save") {
      // Key derivation and file I/O block.
      runtime::Runtime::shared().blocking().submit([this, call] {
        plugin_args::reply(call,
                           call.command == "initialize" ? initialize_vault(call) : save(call));
      });
      return true;
    }
    if (c == "destroy" || c == "load_client" || c == "create_client" || c == "get_store_record" ||
        c == "save_store_record" || c == "remove_store_record" || c == "save_secret" ||
        c == "remove_secret" || c == "execute_procedure") {
      plugin_args::reply(call, in_memory(call));
      return true;
    }
    return false;
  }

  os::Result<json> initialize_vault(const ShellCall& call) {
    auto path = plugin_args::string(call, "snapshotPath");
    auto password = plugin_args::string(call, "password");
    if (!path.has_value()) return std::move(path).error();
    if (!password.has_value()) return std::move(password).error();
    auto sealed = os::read_file_bounded(*path, kMaxVaultFile);
    if (!sealed.has_value()) {
      if (sealed.error().kind != os::ErrorKind::NotFound) return std::move(sealed).error();
      return os::Error::not_found(fmt::format(fmt::runtime(kNoVaultFile), *path));
    }
    auto vault = std::make_shared<OpenVault>();
    vault->key = hash_(*password);
    OPENSSL_cleanse(password->data(), password->size());
    auto content = open_vault(*sealed, vault->key);
    if (!content.has_value()) return std::move(content).error();
    vault->content = std::move(content).value();
    vaults_.put(*path, std::move(vault));
    return json();
  }

  os::Result<json> save(const ShellCall& call) {
    auto path = plugin_args::string(call, "snapshotPath");
    if (!path.has_value()) return std::move(path).error();
    auto sealed = vaults_.with(*path, [](OpenVault& vault) -> os::Result<json> {
      auto bytes = seal_vault(vault.content, vault.key);
      if (!bytes.has_value()) return std::move(bytes).error();
      return json(std::move(bytes).value());
    });
    if (!sealed.has_value()) return sealed;
    auto written = os::write_file_atomic(*path, sealed->get_ref<const std::string&>());
    if (!written.has_value()) return std::move(written).error();
    return json();
  }

  os::Result<json> in_memory(const ShellCall& call) {
    if (call.command == "execute_procedure") return os::Error::invalid(std::string(kNoProcedures));
    auto path = plugin_args::string(call, "snapshotPath");
    if (!path.has_value()) return std::move(path).error();
    if (call.command == "destroy") {
      vaults_.forget(*path);
      return json();
    }
    auto client = plugin_args::bytes(call, "client");
    if (!client.has_value()) return std::move(client).error();
    if (call.command == "load_client" || call.command == "create_client") {
      return vaults_.with(*path, [&call, &client](OpenVault& vault) -> os::Result<json> {
        auto existing = client_of(vault, *client);
        if (call.command == "load_client") {
          if (!existing.has_value()) return std::move(existing).error();
          return json();
        }
        if (existing.has_value()) {
          return os::Error::invalid(fmt::format(fmt::runtime(kClientExists),
                                                std::string(client->begin(), client->end())));
        }
        vault.content.at("clients")[hex(*client)] = {{"store", json::object()},
                                                     {"secrets", json::object()}};
        return json();
      });
    }
    return call.command.ends_with("_secret") ? secret_command(call, *path, *client)
                                             : store_command(call, *path, *client);
  }

  // get_store_record answers the value's bytes (null when absent), remove_store_record the
  // removed bytes (null when absent), save_store_record null.
  os::Result<json> store_command(const ShellCall& call, const std::string& path,
                                 const Bytes& client) {
    auto key = plugin_args::string(call, "key");
    if (!key.has_value()) return std::move(key).error();
    std::optional<Bytes> value;
    if (call.command == "save_store_record") {
      auto read = plugin_args::bytes(call, "value");
      if (!read.has_value()) return std::move(read).error();
      value = std::move(read).value();
    }
    return vaults_.with(path, [&](OpenVault& vault) -> os::Result<json> {
      auto entry = client_of(vault, client);
      if (!entry.has_value()) return std::move(entry).error();
      json& store = (**entry)["store"];
      if (value.has_value()) {
        store[*key] = hex(*value);
        return json();
      }
      auto found = store.find(*key);
      if (found == store.end()) return json();
      json bytes = unhex(found->get<std::string>());
      if (call.command == "remove_store_record") store.erase(found);
      return bytes;
    });
  }

  os::Result<json> secret_command(const ShellCall& call, const std::string& path,
                                  const Bytes& client) {
    auto vault_id = plugin_args::bytes(call, "vault");
    auto record = plugin_args::bytes(call, "recordPath");
    if (!vault_id.has_value()) return std::move(vault_id).error();
    if (!record.has_value()) return std::move(record).error();
    std::optional<Bytes> secret;
    if (call.command == "save_secret") {
      auto read = plugin_args::bytes(call, "secret");
      if (!read.has_value()) return std::move(read).error();
      secret = std::move(read).value();
    }
    const std::string location = hex(*vault_id) + "/" + hex(*record);
    return vaults_.with(path, [&](OpenVault& vault) -> os::Result<json> {
      auto entry = client_of(vault, client);
      if (!entry.has_value()) return std::move(entry).error();
      json& secrets = (**entry)["secrets"];
      if (secret.has_value()) {
        secrets[location] = hex(*secret);
      } else {
        secrets.erase(location);
      }
      return json();
    });
  }

  VaultPasswordHash hash_;
  VaultCollection vaults_;
};

}  // namespace

std::unique_ptr<Plugin> make_vault_plugin(VaultPasswordHash password_hash) {
  return std::make_unique<VaultPlugin>(std::move(password_hash));
}

}  // namespace kestrovale::shell
