#!/usr/bin/python3
# A screen reader's view of the desktop session it runs in, over AT-SPI, for the window tests: every focus
# change (the role and the name the reader gets then), and every change of a node's children or text that
# comes from inside a live region (what a reader's live-region support listens to: the event's type, the
# live attribute of its source, the text added), one JSON object a line on standard output; and, on the
# line "arbre" on standard input, the whole accessible tree of the session's applications (role, name, text,
# live attributes) as one line {"arbre": [...]}.
# It runs in its own process: the program under test answers AT-SPI from its own main loop, which a reader
# in the same thread would block.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

LIMITE_NOEUDS = 6000


def ecrire(objet):
    sys.stdout.write(json.dumps(objet, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def sur(f, defaut=None):
    try:
        return f()
    except GLib.Error:
        return defaut


def attributs(acc):
    a = sur(acc.get_attributes, {}) or {}
    return {k: v for k, v in a.items() if k in ("live", "container-live", "atomic", "container-atomic")}


def texte(acc):
    t = sur(acc.get_text_iface)
    if t is None:
        return ""
    n = sur(lambda: Atspi.Text.get_character_count(t), 0) or 0
    return sur(lambda: Atspi.Text.get_text(t, 0, min(n, 4000)), "") or ""


def noeud(acc, profondeur):
    return {
        "role": sur(acc.get_role_name, "?"),
        "nom": sur(acc.get_name, "") or "",
        "texte": texte(acc),
        "attributs": attributs(acc),
        "profondeur": profondeur,
    }


def arbre():
    noeuds = []
    pile = [(Atspi.get_desktop(0), 0)]
    while pile and len(noeuds) < LIMITE_NOEUDS:
        acc, profondeur = pile.pop()
        noeuds.append(noeud(acc, profondeur))
        n = sur(acc.get_child_count, 0) or 0
        enfants = [sur(lambda i=i: acc.get_child_at_index(i)) for i in range(n)]
        for e in reversed(enfants):
            if e is not None:
                pile.append((e, profondeur + 1))
    return noeuds


def live(acc):
    a = attributs(acc)
    return a.get("live", a.get("container-live", "off"))


def sur_changement(e):
    # A node added (its own text and name), or a text inserted or deleted (the text itself).
    source_live = live(e.source)
    if source_live == "off":
        return
    if e.type.startswith("object:children-changed"):
        enfant = e.any_data
        dit = (texte(enfant) or sur(enfant.get_name, "") or "") if isinstance(enfant, Atspi.Accessible) else ""
    else:
        dit = e.any_data if isinstance(e.any_data, str) else ""
    ecrire({"evenement": "changement", "type": e.type, "live": source_live,
            "role": sur(e.source.get_role_name, "?"), "texte": dit})


def sur_focus(e):
    if e.detail1 != 1:
        return
    acc = e.source
    ecrire({"evenement": "focus", "role": sur(acc.get_role_name, "?"), "nom": sur(acc.get_name, "") or ""})


def commande(source, condition):
    ligne = sys.stdin.readline()
    if not ligne:
        Atspi.event_quit()
        return False
    if ligne.strip() == "arbre":
        ecrire({"arbre": arbre()})
    return True


def main():
    Atspi.init()
    ecouteur = Atspi.EventListener.new(sur_focus)
    ecouteur.register("object:state-changed:focused")
    changements = Atspi.EventListener.new(sur_changement)
    changements.register("object:children-changed")
    changements.register("object:text-changed")
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, commande)
    ecrire({"pret": True})
    Atspi.event_main()


if __name__ == "__main__":
    main()
