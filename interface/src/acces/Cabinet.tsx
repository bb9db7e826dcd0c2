// The entries that tie the account to a firm or offer the assistant to a business: joining by invitation
// code, the assistant's trial call and the month's minutes.
import { useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction, texteNonDisponible, texteServiceInjoignable } from '../contexte/PorteFonction';
import { ChampMobile, Entete, Refus } from '../commun/champs';
import { useRequete } from './requete';
import { lireMobile } from './Inscription';
import { barresMinutes, lireInvitation, textesDemo } from './regles';
import { texteCodeAppairage } from './Accueil';
import { Avis } from '../commun/annonces';

/** Joining a firm. An invitation token goes to the account service; a station pairing code (QOR-…) goes
 * to the station's pairing, which speaks to the firm's switch and so works without the account service. */
export function RejoindreCabinet() {
  const c = useCoquille();
  const requete = useRequete();
  const [texte, setTexte] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<string | null>(null);
  const capacites = c.capacites;
  const absente = !!capacites && !capacites.injoignable && !capacites.fonctions.has('rejoindre');
  const [ligne, suite] = texteNonDisponible('Rejoindre un cabinet', 'ms');

  const rejoindre = async () => {
    const lu = lireInvitation(texte);
    if (!lu) return setRefus("Collez le code ou le lien d'invitation reçu.");
    if (lu.genre === 'appairage') {
      setRefus(null);
      c.ouvrir('posteEtStandard', { section: 'reception', code: lu.code });
      return;
    }
    if (absente) return setRefus(ligne);
    const r = await requete<{ cabinet?: string }>('POST', '/api/v1/app/rejoindre', { jeton: lu.jeton }, 'rejoindre');
    if (r.etat === 'injoignable' && r.statut === 0) return setRefus(texteServiceInjoignable);
    if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? ligne : r.message);
    setRefus(null);
    setFait(typeof r.v?.cabinet === 'string' ? `Vous avez rejoint ${r.v.cabinet}.` : 'Vous avez rejoint le cabinet.');
  };

  return (
    <div class="ecran-acces">
      <Entete titre="Rejoindre mon cabinet" retour={c.retour} />
      {absente ? (
        <div class="porte-fonction">
          <p>{ligne}</p>
          <p>{suite}</p>
        </div>
      ) : capacites?.injoignable ? (
        <p class="aide">{texteServiceInjoignable}</p>
      ) : null}
      {fait ? (
        <Avis texte={fait} role="status" />
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void rejoindre();
          }}
        >
          <fieldset class="groupe-acces">
            <legend>Rejoindre par</legend>
            <label class="champ-acces">
              Code d'invitation
              <input placeholder="Collez le code ou le lien d'invitation reçu…" autoFocus value={texte} onInput={(e) => setTexte((e.target as HTMLInputElement).value)} />
            </label>
          </fieldset>
          <p class="aide">{texteCodeAppairage}</p>
          <Refus texte={refus} />
          <button class="bouton vert" type="submit">
            Rejoindre
          </button>
        </form>
      )}
    </div>
  );
}

export function EssayerQor() {
  const c = useCoquille();
  const requete = useRequete();
  const [texteMobile, setTexteMobile] = useState('');
  const [indicatif, setIndicatif] = useState(0);
  const [refus, setRefus] = useState<string | null>(null);
  const [appel, setAppel] = useState(false);

  const essayer = async () => {
    const lu = lireMobile(texteMobile, indicatif);
    if ('refus' in lu) return setRefus(lu.refus);
    const r = await requete('POST', '/api/v1/app/demo', { mobile: lu.mobile }, 'essayerQor');
    if (r.etat === 'ok') {
      setRefus(null);
      return setAppel(true);
    }
    if (r.etat === 'indisponible') return setRefus(textesDemo.indispo);
    setRefus((r.code && textesDemo[r.code]) || r.message);
  };

  return (
    <PorteFonction fonction="essayerQor" quoi="La démo de Qor" titre="La démo de Qor">
      <div class="ecran-acces">
        <Entete titre="La démo de Qor" retour={c.retour} />
        {appel ? (
          <Avis texte="Qor vous appelle sur votre mobile : vérifiez… Décrochez quand votre téléphone sonne" role="status" balise="section">
            <p>Qor vous appelle sur votre mobile : vérifiez…</p>
            <p>Décrochez quand votre téléphone sonne</p>
          </Avis>
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void essayer();
            }}
          >
            <ChampMobile libelle="Votre numéro de mobile" valeur={texteMobile} indicatif={indicatif} changer={setTexteMobile} changerIndicatif={setIndicatif}>
              <Refus texte={refus} />
            </ChampMobile>
            <button class="bouton vert" type="submit">
              Être appelé par Qor
            </button>
          </form>
        )}
        <button class="lien" onClick={() => c.ouvrir('activation')}>
          Activer pour mon entreprise
        </button>
      </div>
    </PorteFonction>
  );
}

function nombre(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function MinutesQor() {
  const c = useCoquille();
  const f = c.capacites?.forfaitQor ?? {};
  const fermer = () => (c.nav.feuille ? c.feuille(null) : c.retour());
  const inclus = nombre(f.inclus);
  const valeurs = [nombre(f.repond), nombre(f.appelle), nombre(f.ecrit)];
  const barres = barresMinutes(inclus, valeurs[0], valeurs[1], valeurs[2]);
  return (
    <PorteFonction fonction="forfaitQor" quoi="Le suivi des minutes de Qor" accord="ms" titre="Minutes Qor">
      <div class="ecran-acces">
        <Entete titre="Minutes Qor" retour={fermer} />
        <p>{`${valeurs.reduce((a, b) => a + b, 0)} min sur ${inclus} incluses`}</p>
        <ul class="barres-minutes">
          {['Qor répond', 'Qor appelle', 'Qor écrit'].map((libelle, i) => (
            <li key={libelle}>
              <span>{`${libelle} · ${valeurs[i]} min`}</span>
              <span class="barre" role="meter" aria-label={libelle} aria-valuenow={barres[i]} aria-valuemin={0} aria-valuemax={100}>
                <span style={{ width: `${barres[i]}%` }} />
              </span>
            </li>
          ))}
        </ul>
      </div>
    </PorteFonction>
  );
}
