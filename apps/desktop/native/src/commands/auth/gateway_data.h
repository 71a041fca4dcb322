// The gateway data commands: the AI providers and models, the user's AI preferences, the API keys
// stored on the gateway, chat conversations, usage and the billing portal. Every call carries the
// gateway's base address and the access token and makes its own request (two for a model
// selection); nothing is kept between calls.
#pragma once

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::gateway_data {

// Registers models_providers, models_catalog, ai_preferences, update_model_selection,
// update_usage_mode, api_keys_list, chat_conversations, chat_delete_conversation, usage_summary
// and billing_portal.
void register_gateway_data_commands(Router& router);

}  // namespace kestrovale::app::commands::gateway_data
