// The maker's web host as the page uses it (invitation pages); the program holds the same value.
export const hoteWeb = 'tarvenn.example';
