// The commands the simulator answers; every other name fails as unknown. Each is a name of the native table.
import type { NomCommande } from '../pont/types';

export const commandesSimulees: readonly NomCommande[] = [
  'api_poste', 'appairer', 'appairer_poste', 'appel_compte_a_accepter', 'appel_compte_fini', 'appel_compte_manque',
  'appeler', 'attente', 'autoriser_micro', 'autoriser_visio', 'basculer', 'basculer_ligne_poste', 'biometrie_confirmer',
  'biometrie_etat', 'changer_occupant', 'cle_appareil_creer', 'cle_appareil_effacer', 'cle_appareil_etat',
  'cle_appareil_signer', 'client_appelant', 'code_app_definir', 'code_app_effacer', 'code_app_etat', 'code_app_verifier',
  'conference', 'conference_ajouter', 'conference_annuler', 'conserver_enregistrement', 'contact', 'contacts_demander',
  'contacts_etat', 'contacts_telephone', 'decrocher', 'demander_autorisation', 'demander_notifications', 'desappairer',
  'dtmf', 'e2e_effacer_local', 'e2e_ouvrir_session', 'e2e_synchroniser_long', 'effacer_historique',
  'enregistrer_cle_identification', 'enregistrer_compte_sip', 'enregistrer_compte_standard', 'enregistrer_piece',
  'envoyer_message', 'envoyer_note', 'envoyer_piece', 'envoyer_vocal', 'etat', 'fermer_salle_visio', 'fiche',
  'fiche_appelant', 'fiche_client', 'fil_affiche', 'fil_conversation', 'historique', 'identifier_occupant', 'inviter',
  'lien_v2_en_attente', 'lignes_poste', 'lire_piece', 'lire_vocal', 'marquer_manques_vus', 'marquer_messages_lus',
  'messagerie', 'messagerie_premier_plan', 'mini_fenetre', 'modifier_message', 'modifier_reglages', 'muet',
  'ne_pas_deranger', 'noms_numeros', 'notifications_systeme', 'occupants', 'oublier_compte_sip',
  'oublier_compte_standard', 'ouvrir_autorisation', 'ouvrir_echange_appelant', 'ouvrir_externe', 'ouvrir_fiche_appelant',
  'ouvrir_reglages_notifications', 'ouvrir_salle_visio', 'ouvrir_url', 'parcage', 'parquer', 'pastille_appels',
  'position_actuelle', 'position_arreter', 'position_suivre', 'prendre_message', 'push_compte', 'quitter_conference',
  'raccrocher', 'rafraichir_annuaire', 'rafraichir_peripheriques', 'rappeler_patient', 'reagir_message',
  'rechercher_clients', 'regler_presence', 'regler_statut', 'relire_messages', 'relire_presence', 'relire_visio',
  'renvoi', 'renvoi_mobile', 'repondre_client', 'reprendre_place', 'salle_visio_ouverte', 'sms_arreter', 'sms_ecouter',
  'sms_patient', 'supprimer_message', 'tester_identification', 'transferer_a_qor', 'transfert_assiste_annuler',
  'transfert_assiste_debut', 'transfert_assiste_finir', 'transfert_avant_reponse', 'transfert_aveugle', 'v2_lire_piece',
  'v2_requete', 'v2_session', 'v2_session_etat', 'v2_telecharger_export', 'version_appli', 'visio_appeler',
  'visio_canaux', 'visio_client', 'visio_entrants', 'visio_etat', 'visio_geste',
];
