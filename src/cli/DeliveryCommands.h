#pragma once
// The delivery commands of winmirl-cli, over the same core as the declaration
// screens:
//
//   deliver    --agency CODE --month YYYMM --how folder|ftp|mail [--to DIR] [--tls yes|no]
//   deliveries --agency CODE --month YYYMM [--all yes]
namespace wm::cli {

void RegisterDeliveryCommands();

}  // namespace wm::cli
