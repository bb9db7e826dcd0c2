// The communities tab's root and its screens, registered by name.
import { Entete } from '../acces/champs';
import { useCoquille } from '../coquille/contexte';
import { PorteFonction } from '../coquille/PorteFonction';
import { enregistrerEcran, enregistrerRacine } from '../coquille/registre';
import { Communaute, OngletCommunautes } from './Communautes';
import { useConversation } from './commun';
import { ListeDiffusion, NouvelleDiffusion } from './Diffusion';
import { AjouterMembres, AppelGroupe, InfosGroupe, LienInvitation, NouveauGroupe } from './Groupes';
import './communautes.css';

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
        {lecture.etat === 'absente' ? <p role="alert">Ce groupe n'existe plus.</p> : null}
        {lecture.etat === 'erreur' ? <p role="alert">{lecture.message}</p> : null}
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
  cle: 'communautes:nouveau-groupe',
  rendu: () => <NouveauGroupe genre="groupe" communauteId={texte(p.communauteId) || null} />,
}));
enregistrerEcran('nouvelleCommunaute', () => ({ cle: 'communautes:nouvelle', rendu: () => <NouveauGroupe genre="communaute" communauteId={null} /> }));
enregistrerEcran('groupeInfos', (p) => ({ cle: `groupe:${texte(p.id)}`, rendu: () => <InfosGroupe id={texte(p.id)} /> }));
enregistrerEcran('groupeAjouter', (p) => ({ cle: `groupe-ajouter:${texte(p.id)}`, rendu: () => <AjouterMembres id={texte(p.id)} nom={texte(p.nom)} /> }));
enregistrerEcran('lienInvitation', (p) => ({ cle: `groupe-lien:${texte(p.id)}`, rendu: () => <LienInvitation id={texte(p.id)} nom={texte(p.nom)} /> }));
enregistrerEcran('sujets', (p) => ({ cle: `groupe-sujets:${texte(p.id)}`, rendu: () => <Sujets id={texte(p.id)} /> }));
enregistrerEcran('appelGroupe', (p) => ({
  cle: `groupe-appel:${texte(p.id)}`,
  rendu: () => <AppelGroupe id={typeof p.id === 'string' ? p.id : null} video={p.video === true} />,
}));
enregistrerEcran('nouvelleDiffusion', () => ({ cle: 'diffusion:nouvelle', rendu: () => <NouvelleDiffusion /> }));
enregistrerEcran('listeDiffusion', (p) => ({ cle: `diffusion:${texte(p.id)}`, rendu: () => <ListeDiffusion id={texte(p.id)} nom={texte(p.nom)} /> }));
