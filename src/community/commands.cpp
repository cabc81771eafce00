/*
 * Builds this module's command table. Each entry pairs a name, a sync or async mode and typed
 * argument specs with a handler lambda that reads those arguments and calls the presence or
 * purchase-delivery code. The three Discord entries carry Slot::Discord and all act on the shared
 * DISCORD_CLIENT. The purchase entry loads the FTP account anew on every call.
 */
#include "community/commands.hpp"

#include "community/presence.hpp"
#include "community/shop_delivery.hpp"

namespace orven {

// Entries given without an argument list are the commands that take no arguments.
std::vector<Command> community_commands() {
    return {
        {"set_discord_presence",
         Mode::Sync,
         {{"players", Kind::U32}, {"maxPlayers", Kind::U32}},
         [](const Args& a) -> Json {
             // These names must match the spec above, "players" and "maxPlayers", because the
             // handler reads only what the spec declared.
             const auto players = a.u32("players");
             const auto max_players = a.u32("maxPlayers");
             return set_discord_presence(DISCORD_CLIENT, players, max_players);
         },
         Slot::Discord},
        {"clear_discord_presence", Mode::Sync,
         [](const Args&) -> Json { return clear_discord_presence(DISCORD_CLIENT); }, Slot::Discord},
        {"discord_available", Mode::Sync,
         [](const Args&) -> Json { return discord_available(DISCORD_CLIENT); }, Slot::Discord},
        {"ftp_add_purchase",
         Mode::Async,
         {{"steamId", Kind::Text},
          {"purchaseId", Kind::Text},
          {"productName", Kind::Text},
          {"productType", Kind::Text},
          {"productData", Kind::Any}},
         [](const Args& a) -> Json {
             // Each Purchase field is filled one-for-one from the five declared arguments, and
             // productData is kept as whatever JSON value was sent.
             Purchase p;
             p.steam_id = a.text("steamId");
             p.purchase_id = a.text("purchaseId");
             p.product_name = a.text("productName");
             p.product_type = a.text("productType");
             p.product_data = a.any("productData");
             return ftp_add_purchase(load_ftp_account(), p);
         }},
    };
}

// Only the effect of touching the slot is wanted, so the boolean answer is discarded.
void init_discord_client() {
    (void)discord_available(DISCORD_CLIENT);
}

}  // namespace orven
