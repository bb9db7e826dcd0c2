export const envoyer = () => 'import "../ecran/Ecran"';
export async function recevoir() {
  const { Ecran } = await import('../ecran/Ecran');
  return Ecran;
}
