// The embedded interface served on loopback by the application scheme's own handler, so a browser can
// load the real page under the real policy. Prints its port, then serves until standard input closes.
#include "interface/table_ressources.h"

#include <httplib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main() {
    auto source = tarvenn::interface::table_ressources();
    httplib::Server serveur;
    // One worker per connection the browsers of a parallel run may hold open at once (about six per page
    // and test worker, kept alive between requests): with fewer, a page's asset requests wait behind other
    // pages' idle connections until those time out, and its load can stall for many seconds.
    serveur.new_task_queue = [] { return new httplib::ThreadPool(64); };
    serveur.Get(".*", [&source](const httplib::Request& requete, httplib::Response& reponse) {
        auto r = source->trouver(requete.path);
        if (!r) {
            reponse.status = 404;
            return;
        }
        for (const auto& [nom, valeur] : r->en_tetes)
            reponse.set_header(nom, valeur);
        // The built assets carry their content's hash in their name: the browser may keep them, and the
        // code it compiled from them, across the pages a test run opens.
        if (requete.path.starts_with("/assets/") && r->type != "text/html")
            reponse.set_header("Cache-Control", "public, max-age=31536000, immutable");
        reponse.set_content(std::string(r->contenu.begin(), r->contenu.end()), r->type);
    });
    const int port = serveur.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::cout << port << std::endl;
    std::thread fil([&serveur] { serveur.listen_after_bind(); });
    std::string ligne;
    while (std::getline(std::cin, ligne)) {
    }
    serveur.stop();
    fil.join();
    return 0;
}
