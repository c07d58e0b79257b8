// Where the program keeps its state under the home directory. Every call
// computes its path again and creates the directories again (0777 less the
// umask, failures ignored: the later file operation reports them). Safe from
// any thread: nothing is kept but the home directory, which base::HomeDir
// guards.
#ifndef VELMORA_INTERNAL_CONFIG_PATHS_H_
#define VELMORA_INTERNAL_CONFIG_PATHS_H_

#include <string>
#include <string_view>

namespace velmora::config {

// The home directory slash-joined with ".velmora", created with its parents.
// Without a home directory: the error exit with the lookup's message.
std::string getConfigDir();

// The credentials file: getConfigDir() slash-joined with "creds.json".
std::string GetCredsPath();

// The DNSLink file of `site`: the DNSLink directory (getConfigDir()
// slash-joined with "dnslink", created on every call) slash-joined with
// `site` + ".json". A site id holding "/" or a backslash takes the error exit
// before anything is touched, so the path never leaves that directory.
std::string GetDNSLinkPath(std::string_view site);

}  // namespace velmora::config

#endif  // VELMORA_INTERNAL_CONFIG_PATHS_H_
