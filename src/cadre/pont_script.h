// The glue placed in the pages of "main" and "mini" before any of their scripts: window.__tarvennNatif with
// invoke(cmd, args) → Promise (a byte buffer as args travels as a raw byte body), listen(name, fn) →
// unlisten, and the entry through which events arrive as data. A call crosses as one text (see
// lire_message_pont), so the window's process builds one script value per call, not one per member.
#pragma once

namespace tarvenn::cadre {

inline constexpr const char* script_pont = R"JS((() => {
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvenn;
  if (!canal || window.__tarvennNatif) return;
  const ecouteurs = new Map();
  const natif = {
    invoke(commande, args) {
      let message;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          const vue = args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
          message = String(commande) + '\no' + JSON.stringify(Array.from(vue));
        } else {
          message = String(commande) + '\na' + JSON.stringify(args === undefined ? {} : args);
        }
      } catch (e) {
        return Promise.reject(String(e));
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
