// The glue placed in the pages of "main" and "mini" before any of their scripts: window.__tarvennNatif with
// invoke(cmd, args) → Promise (a byte buffer as args travels as a raw byte body), listen(name, fn) →
// unlisten, and the entry through which events arrive as data.
#pragma once

namespace tarvenn::cadre {

inline constexpr const char* script_pont = R"JS((() => {
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvenn;
  if (!canal || window.__tarvennNatif) return;
  const ecouteurs = new Map();
  const natif = {
    invoke(commande, args) {
      let message;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const vue = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = { c: String(commande), o: Array.from(vue) };
      } else {
        message = { c: String(commande), a: args === undefined ? {} : args };
      }
      return canal.postMessage(message).then((texte) => {
        const r = JSON.parse(texte);
        if (r.ok) return r.v;
        throw r.e;
      });
    },
    listen(nom, rappel) {
      if (!ecouteurs.has(nom)) ecouteurs.set(nom, new Set());
      ecouteurs.get(nom).add(rappel);
      return () => { const s = ecouteurs.get(nom); if (s) s.delete(rappel); };
    },
    evenement(nom, texte) {
      let donnees = null;
      try { donnees = JSON.parse(texte); } catch (e) { return; }
      for (const rappel of Array.from(ecouteurs.get(nom) || [])) {
        try { rappel(donnees); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__tarvennNatif', { value: Object.freeze(natif), configurable: false, writable: false });
})();)JS";

}  // namespace tarvenn::cadre
