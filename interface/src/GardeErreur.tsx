// The error guard around the whole page: a rendering error replaces the page by a notice and is logged.
import { Component, type ComponentChildren } from 'preact';
import { ErreurEtat } from './commun/champs';
import { journaliser } from './pont/journal';

interface Etat {
  erreur: Error | null;
}

export class GardeErreur extends Component<{ children: ComponentChildren }, Etat> {
  state: Etat = { erreur: null };

  componentDidCatch(erreur: Error, info: { componentStack?: string }) {
    journaliser(`rendu : ${erreur.message} ${erreur.stack ?? ''} ${info?.componentStack ?? ''}`);
    this.setState({ erreur });
  }

  render() {
    const e = this.state.erreur;
    if (!e) return this.props.children;
    return (
      <main class="panneau-echec">
        <h1>Une erreur est survenue</h1>
        <p>L’application a rencontré un problème d’affichage. Les appels ne sont pas touchés.</p>
        <ErreurEtat texte={e.message} role={null} />
        <button class="bouton" onClick={() => window.location.reload()}>
          Recharger
        </button>
      </main>
    );
  }
}
