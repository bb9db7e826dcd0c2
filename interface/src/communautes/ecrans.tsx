// The communities tab's root and its screens, registered by name.
import { Entete } from '../commun/champs';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { enregistrerEcran, enregistrerRacine } from '../contexte/registre';
import { Communaute, OngletCommunautes } from './Communautes';
import { useConversation } from './commun';
import { ListeDiffusion, NouvelleDiffusion } from './Diffusion';
import { AjouterMembres, AppelGroupe, InfosGroupe, LienInvitation, NouveauGroupe } from './Groupes';
import { Avis } from '../commun/annonces';

const texte = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A group's topics, as the conversation lists them. */
function Sujets({ id }: { id: string }) {
  const c = useCoquille();
  const [lecture] = useConversation(id);
  const sujets = lecture.etat === 'ok' && Array.isArray(lecture.brut.sujets) ? (lecture.brut.sujets as { titre?: unknown }[]).filter((s) => typeof s?.titre === 'string') : [];
  return (
    <PorteFonction fonction="sujets" quoi="Les sujets de groupe" accord="mp" titre="Sujets">
      <div class="ecran-acces ecran-groupe">
        <Entete titre="Sujets" retour={c.retour} />
        {lecture.etat === 'absente' ? <Avis texte="Ce groupe n'existe plus." role="alert" /> : null}
        {lecture.etat === 'erreur' ? <Avis texte={lecture.message} role="alert" /> : null}
        {lecture.etat === 'ok' && !sujets.length ? <p class="detail-ligne">Aucun sujet dans ce groupe.</p> : null}
        <ul>
          {sujets.map((s, i) => (
            <li key={i}>{String(s.titre)}</li>
          ))}
        </ul>
      </div>
    </PorteFonction>
  );
}

enregistrerRacine('communautes', () => <OngletCommunautes />);
enregistrerEcran('communaute', (p) => ({ cle: `communaute:${texte(p.id)}`, rendu: () => <Communaute id={texte(p.id)} /> }));
enregistrerEcran('nouveauGroupe', (p) => ({
  cle: `nouveau-groupe:${texte(p.communauteId)}`,
  rendu: () => <NouveauGroupe genre="groupe" communauteId={texte(p.communauteId) || null} />,
}));
enregistrerEcran('nouvelleCommunaute', () => ({ cle: 'nouvelle-communaute', rendu: () => <NouveauGroupe genre="communaute" communauteId={null} /> }));
enregistrerEcran('groupeInfos', (p) => ({ cle: `groupe:${texte(p.id)}:infos`, rendu: () => <InfosGroupe id={texte(p.id)} /> }));
enregistrerEcran('groupeAjouter', (p) => ({ cle: `groupe:${texte(p.id)}:ajouter`, rendu: () => <AjouterMembres id={texte(p.id)} nom={texte(p.nom)} /> }));
enregistrerEcran('lienInvitation', (p) => ({ cle: `groupe:${texte(p.id)}:lien`, rendu: () => <LienInvitation id={texte(p.id)} nom={texte(p.nom)} /> }));
enregistrerEcran('sujets', (p) => ({ cle: `groupe:${texte(p.id)}:sujets`, rendu: () => <Sujets id={texte(p.id)} /> }));
enregistrerEcran('appelGroupe', (p) => ({
  cle: `appelGroupe:${texte(p.id)}`,
  rendu: () => <AppelGroupe id={typeof p.id === 'string' ? p.id : null} video={p.video === true} />,
}));
enregistrerEcran('nouvelleDiffusion', () => ({ cle: 'nouvelle-diffusion', rendu: () => <NouvelleDiffusion /> }));
enregistrerEcran('listeDiffusion', (p) => ({ cle: `diffusion:${texte(p.id)}`, rendu: () => <ListeDiffusion id={texte(p.id)} nom={texte(p.nom)} /> }));
