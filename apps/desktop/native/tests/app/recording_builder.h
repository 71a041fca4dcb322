// A builder that records what start-up asks of it, in order, and builds an application whose
// event loop returns at once.
#pragma once

#include <string>
#include <vector>

#include "shell/app_builder.h"

namespace kestrovale::testing {

class RecordingBuilder : public shell::AppBuilder {
 public:
  // Shared so that the record outlives the builder, which start-up destroys once it has built.
  std::shared_ptr<std::vector<std::string>> steps = std::make_shared<std::vector<std::string>>();

  os::Result<void> manage_state(std::type_index type, std::string_view type_name,
                                std::shared_ptr<void> value) override {
    steps->push_back("state " + std::string(type_name));
    return AppBuilder::manage_state(type, type_name, std::move(value));
  }
  void add_plugin(std::unique_ptr<shell::Plugin> plugin) override {
    steps->push_back("plugin " + std::string(plugin->name()));
    AppBuilder::add_plugin(std::move(plugin));
  }
  void set_invoke_handler(shell::InvokeHandler h) override {
    steps->push_back("invoke handler");
    AppBuilder::set_invoke_handler(std::move(h));
  }
  std::shared_ptr<shell::EventEmitter> events() override { return nullptr; }
  std::shared_ptr<shell::WindowBadge> window_badge() override { return nullptr; }

 protected:
  os::Result<std::unique_ptr<shell::App>> create_app(
      const shell::AppContext& context, shell::InvokeHandler,
      std::vector<std::unique_ptr<shell::Plugin>>) override {
    steps->push_back("app " + context.config.identifier);
    struct ImmediateApp : shell::App {
      int run() override { return 0; }
    };
    return std::unique_ptr<shell::App>(std::make_unique<ImmediateApp>());
  }
};

}  // namespace kestrovale::testing
